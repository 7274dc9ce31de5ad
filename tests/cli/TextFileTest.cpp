// The metrics file on every platform (Linux, and Windows under Wine): replaced whole, nothing of a
// write left beside it, not blocked by what lies at the temporary name of old, and a failure that
// reads the same each time (the watch tells each kind once).
#include "output/TextFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using cli::TextFile;

TEST(TextFile, ReplacesTheFileAndLeavesNothingElseThenRemovesIt)
{
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    TextFile file(path);
    EXPECT_EQ(file.Replace("plugcheck_link_up 1\n"), std::nullopt);
    EXPECT_EQ(FileText(path), "plugcheck_link_up 1\n");
    EXPECT_EQ(file.Replace("plugcheck_link_up 0\n"), std::nullopt);
    EXPECT_EQ(file.Replace(""), std::nullopt) << "an empty content is still a file";
    EXPECT_EQ(file.Replace(std::string(200000, 'x')), std::nullopt);
    EXPECT_EQ(FileText(path), std::string(200000, 'x'));
    EXPECT_EQ(folder.Names(), std::set<std::string>{"plugcheck.prom"}) << "no temporary left beside it";

    EXPECT_EQ(file.Remove(), std::nullopt);
    EXPECT_EQ(folder.Names(), std::set<std::string>{});
    EXPECT_EQ(file.Remove(), std::nullopt) << "a file that is already gone is no failure";
}

TEST(TextFile, APathBeyondAsciiNamesTheFileOfThoseCharacters)
{
    // UTF-8, as the command line gives it on every platform; on Windows whatever the code page,
    // which holds neither the Cyrillic letters nor, as UTF-8 bytes, the accented one.
    ScratchFolder folder;
    const std::u8string name = u8"сеть-réseau.prom";
    const std::filesystem::path where = folder.Path() / name;
    const std::u8string path = where.u8string();
    TextFile file(std::string(path.begin(), path.end()));
    EXPECT_EQ(file.Replace("plugcheck_link_up 1\n"), std::nullopt);
    std::ifstream in(where, std::ios::binary);
    std::string text;
    EXPECT_TRUE(std::getline(in, text)) << "no file of that name";
    EXPECT_EQ(text, "plugcheck_link_up 1");
    in.close();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1) << "no other file";
    EXPECT_EQ(file.Remove(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(where));
}

TEST(TextFile, WhatLiesAtTheOldTemporaryNameNeitherBlocksNorIsTouched)
{
    // A folder where a file cannot be, at the name the temporary had before: opening it for
    // writing fails for every user, root and Administrator included.
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    std::filesystem::create_directory(path + ".tmp");
    PutFile(path + ".tmp" + "/inside", "kept");
    TextFile file(path);
    EXPECT_EQ(file.Replace("plugcheck_link_up 1\n"), std::nullopt);
    EXPECT_EQ(FileText(path), "plugcheck_link_up 1\n");
    EXPECT_EQ(FileText(path + ".tmp/inside"), "kept");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"plugcheck.prom", "plugcheck.prom.tmp"}));
}

TEST(TextFile, AFailureNamesTheFileReadsTheSameEachTimeAndLeavesNoTemporary)
{
    struct Case {
        const char* what;
        std::string prefix; // of the reason; the system's own words follow it
        bool folderMissing;
    };
    ScratchFolder folder;
    const std::string path = folder / "plugcheck.prom";
    for (const Case& c : {Case{"rename onto a folder", "cannot replace " + path + ": ", false},
                          Case{"missing folder", "cannot create a temporary file beside " + path + ": ", true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.Path());
        std::filesystem::create_directory(folder.Path());
        if (!c.folderMissing) {
            std::filesystem::create_directory(path); // a folder with something in it cannot be replaced by a file
            PutFile(path + "/inside", "kept");
        } else {
            std::filesystem::remove(folder.Path());
        }
        TextFile file(path);
        const std::optional<std::string> first = file.Replace("plugcheck_link_up 1\n");
        ASSERT_NE(first, std::nullopt);
        EXPECT_EQ(first->rfind(c.prefix, 0), 0u) << *first;
        EXPECT_GT(first->size(), c.prefix.size()) << "with the system's reason";
        EXPECT_EQ(file.Replace("plugcheck_link_up 0\n"), first) << "the same failure, the same words";
        if (!c.folderMissing) {
            EXPECT_EQ(folder.Names(), std::set<std::string>{"plugcheck.prom"}) << "the temporary was removed";
            EXPECT_EQ(FileText(path + "/inside"), "kept");
        }
    }
}
