/*
 * Two namespace-scope objects register a class and a block of bytes during static initialisation,
 * and the tests then look both up by name, including names nobody registered.
 */
#include "rtl/ClassRegistry.h"

#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/Resources.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class TWidget : public TComponent {
public:
    using TComponent::TComponent;
};

const RegisterComponent<TWidget> g_widget("TWidget");

const std::array<uint8_t, 4> kBlob{'T', 'P', 'F', '0'};
const ResourceRegistration g_blob("TESTBLOB", kBlob);

} // namespace

TEST(ClassRegistry, CreatesARegisteredClassOwnedByTheOwner)
{
    TComponent owner(nullptr);
    // The owner frees the widget when it leaves scope, so the test must not delete it.
    TComponent* made = CreateComponent("TWidget", &owner);
    EXPECT_NE(dynamic_cast<TWidget*>(made), nullptr);
    EXPECT_EQ(owner.Components().size(), 1u);
}

TEST(ClassRegistry, UnknownClassRaisesNamingIt)
{
    try {
        CreateComponent("TGadget", nullptr);
        // FAIL returns from the test, so the last check runs only after a caught exception.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Class TGadget not found");
    }
    EXPECT_FALSE(IsClassRegistered("TGadget"));
}

TEST(Resources, FindsRegisteredBytesByName)
{
    auto found = FindNamedResource("TESTBLOB");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 4u);
    EXPECT_EQ((*found)[0], 'T');
    EXPECT_FALSE(FindNamedResource("NOSUCH").has_value());
}
