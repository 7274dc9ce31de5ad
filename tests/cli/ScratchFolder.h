#pragma once
// A folder of a test's own under the system's temporary folder, removed with everything in it;
// and the small file reads the metrics file's tests make.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    ScratchFolder()
    {
        // Named after the test and the clock; a name that is taken (another run of the same test)
        // is passed over, never reused.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string stem = "plugcheck-" + std::string(test ? test->name() : "test") + "-";
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        do
            m_path = std::filesystem::temp_directory_path() / (stem + std::to_string(stamp++));
        while (!std::filesystem::create_directory(m_path));
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

    // The names of what the folder holds.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path m_path;
};

// The whole of a file, or "(none)" when it cannot be opened.
inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(none)";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void PutFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}
