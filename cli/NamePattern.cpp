#include "NamePattern.h"

namespace cli {
namespace {

// The bracket expression that starts at pattern[at] ('['): whether `c` is in it; `end` gets the
// position after its ']'. False, with `end` unchanged, when there is no ']' to close it.
bool InBracket(std::string_view pattern, size_t at, unsigned char c, bool& matched, size_t& end)
{
    size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated)
        ++i;
    bool in = false;
    for (bool first = true; i < pattern.size(); first = false) {
        if (pattern[i] == ']' && !first) {
            matched = in != negated;
            end = i + 1;
            return true;
        }
        if (pattern[i] == '\\' && i + 1 < pattern.size())
            ++i;
        const auto low = static_cast<unsigned char>(pattern[i]);
        auto high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            i += 2;
            if (pattern[i] == '\\' && i + 1 < pattern.size())
                ++i;
            high = static_cast<unsigned char>(pattern[i]);
        }
        in = in || (low <= c && c <= high);
        ++i;
    }
    return false;
}

} // namespace

bool IsNamePattern(std::string_view pattern)
{
    return pattern.find_first_of("*?[\\") != std::string_view::npos;
}

bool MatchesNamePattern(std::string_view pattern, std::string_view name)
{
    // Greedy, going back only to the last '*': what it took grows by one byte at a time, so a
    // match costs at most pattern times name steps.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        const auto c = static_cast<unsigned char>(name[n]);
        if (p < pattern.size()) {
            const char token = pattern[p];
            if (token == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            if (token == '?') {
                ++p, ++n;
                continue;
            }
            bool matched = false;
            size_t end = p;
            if (token == '[' && InBracket(pattern, p, c, matched, end)) {
                if (matched) {
                    p = end, ++n;
                    continue;
                }
            } else {
                const size_t literal = token == '\\' && p + 1 < pattern.size() ? p + 1 : p;
                if (static_cast<unsigned char>(pattern[literal]) == c) {
                    p = literal + 1, ++n;
                    continue;
                }
            }
        }
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace cli
