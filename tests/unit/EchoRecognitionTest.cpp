/*
 * Pins down when an arriving datagram counts as the echo of a check: its size must equal the
 * length of the name in LocalName, and that name must not be empty. LocalName and EchoHeard are
 * program-wide, so the fixture resets them around each test, and a test sets the name before it
 * delivers anything. A table covers sequences of sizes; the single tests cover stream position,
 * content and the return value.
 */
#include "LinkCheck.h"

#include "CheckStateGuard.h"
#include "rtl/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct EchoCase {
    const char* what;
    const char* name;           // LocalName while the datagrams arrive ("" = between checks)
    std::vector<size_t> sizes;  // datagrams, in arrival order
    bool heardBefore;
    bool heardAfter;
};

class EchoRecognition : public CheckStateTest, public ::testing::WithParamInterface<EchoCase> {};

// Takes 1024 bytes in LocalName with its terminator. It lives at namespace scope because the table
// keeps only the pointer from c_str(), which must stay valid while the cases run.
const std::string kLongestName(1023, 'N');

void Deliver(size_t size)
{
    const std::string payload(size, 'B');
    TMemoryStream datagram;
    datagram.WriteBuffer(payload.data(), static_cast<int64_t>(size));
    // Writing leaves the position at the end, so this hands the datagram over from its start; a
    // separate test covers the other position.
    datagram.SetPosition(0);
    RecogniseEcho(datagram);
}

} // namespace

TEST_P(EchoRecognition, SetsEchoHeardOnlyForADatagramAsLongAsTheName)
{
    const EchoCase& c = GetParam();
    std::strcpy(LocalName, c.name);
    // Set before delivery, so a case starting with true shows whether a datagram can clear the
    // flag.
    EchoHeard = c.heardBefore;
    for (size_t size : c.sizes)
        Deliver(size);
    EXPECT_EQ(EchoHeard, c.heardAfter) << c.what;
}

// The empty-name rows matter most: a 0-byte datagram has the same length as "", so comparing
// lengths alone would count it, yet the flag must stay as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, EchoRecognition,
    ::testing::Values(
        EchoCase{"another host's 5-byte name counts for ALPHA", "ALPHA", {5}, false, true},
        EchoCase{"4 bytes do not count", "ALPHA", {4}, false, false},
        EchoCase{"6 bytes do not count", "ALPHA", {6}, false, false},
        EchoCase{"an empty datagram does not count during a check", "ALPHA", {0}, false, false},
        EchoCase{"a long datagram does not count", "ALPHA", {8192}, false, false},
        EchoCase{"two matching datagrams are like one", "ALPHA", {5, 5}, false, true},
        EchoCase{"a non-matching datagram after the echo does not clear it", "ALPHA", {5, 4}, false, true},
        EchoCase{"a non-matching datagram leaves an earlier echo set", "ALPHA", {6}, true, true},
        EchoCase{"between checks, nothing sets it: empty", "", {0}, false, false},
        EchoCase{"between checks, nothing sets it: any size", "", {1, 5, 1023, 8192}, false, false},
        EchoCase{"between checks, nothing clears it either", "", {0, 5}, true, true},
        EchoCase{"a 1023-byte name matches 1023 bytes", kLongestName.c_str(), {1023}, false, true}));

TEST_F(CheckStateTest, RecognitionMeasuresTheWholeDatagramWhateverTheStreamPosition)
{
    std::strcpy(LocalName, "ALPHA");
    TMemoryStream datagram;
    datagram.WriteBuffer("BRAVO", 5); // position left at the end
    RecogniseEcho(datagram);
    EXPECT_TRUE(EchoHeard);
}

TEST_F(CheckStateTest, RecognitionIgnoresTheBytes)
{
    std::strcpy(LocalName, "ALPHA");
    TMemoryStream datagram;
    // The length is passed explicitly because the zero bytes would end a C string at once.
    datagram.WriteBuffer("\0\0\0\0\0", 5);
    datagram.SetPosition(0);
    RecogniseEcho(datagram);
    EXPECT_TRUE(EchoHeard);
}

TEST_F(CheckStateTest, RecognitionSaysWhetherThisDatagramCounted)
{
    auto deliver = [](const std::string& bytes) {
        TMemoryStream datagram;
        datagram.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return RecogniseEcho(datagram);
    };
    // LocalName is still all zero from SetUp here, so no check is running.
    EXPECT_FALSE(deliver("BRAV")) << "between checks";
    std::strcpy(LocalName, "ALPHA");
    EXPECT_FALSE(deliver("BRAV"));
    EXPECT_TRUE(deliver("BRAVO"));
    EXPECT_TRUE(deliver("ALPHA")) << "every datagram of the name's length counts, not only the first";
    EXPECT_FALSE(deliver(""));
}
