#pragma once
// A JSON value for writing reports: null, a scalar, an object whose keys keep the order they were
// first set in, or an array. Written on one line as nlohmann::ordered_json's dump(-1) writes it
// with invalid UTF-8 replaced (U+FFFD) and other text as it is; the tests hold the two to the same
// bytes, but for doubles, whose digits here are the fewest that read back the same. Only what the
// report formats need: building and writing, never parsing.
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cli {

class OrderedJson {
public:
    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(const char* text);
    OrderedJson(const std::string& text);
    OrderedJson(bool value) : m_kind(Kind::Scalar), m_text(value ? "true" : "false") {}
    OrderedJson(double value);
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
    OrderedJson(Integer value) : m_kind(Kind::Scalar), m_text(std::to_string(value))
    {
    }

    static OrderedJson object();
    static OrderedJson array();

    // The member `key`, added as null at the end when there is none (a null value becomes an
    // object first).
    OrderedJson& operator[](const std::string& key);
    // The member `key`; null when there is none.
    const OrderedJson& operator[](const std::string& key) const;
    // Sets each of `other`'s members here: a key already here keeps its place.
    void update(const OrderedJson& other);
    const std::vector<std::pair<std::string, OrderedJson>>& items() const { return m_members; }

    // Appends to an array (a null value becomes an array first).
    void push_back(OrderedJson value);
    std::vector<OrderedJson>::const_iterator begin() const { return m_elements.begin(); }
    std::vector<OrderedJson>::const_iterator end() const { return m_elements.end(); }

    // On one line, without spaces.
    std::string Dump() const;

private:
    enum class Kind { Null, Scalar, Object, Array };
    void DumpTo(std::string& out) const;

    Kind m_kind = Kind::Null;
    std::string m_text; // a scalar's JSON text
    std::vector<std::pair<std::string, OrderedJson>> m_members;
    std::vector<OrderedJson> m_elements;
};

// `text` as a JSON string, quotes included: control characters escaped, invalid UTF-8 replaced.
void AppendJsonString(std::string& out, const std::string& text);

} // namespace cli
