// A small reader for the JSON data files the tests share with the emulator's
// tests: objects, arrays, numbers, strings (no escapes beyond \" and \\),
// true, false, null. Throws std::runtime_error on anything else.
#pragma once
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtest {

struct Json {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool flag = false;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json& operator[](const std::string& key) const {
        const auto it = members.find(key);
        if (kind != Kind::object || it == members.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    const Json& operator[](std::size_t i) const { return items.at(i); }
    std::size_t size() const { return kind == Kind::array ? items.size() : members.size(); }
    // A number, or a string such as "0x30".
    uint64_t integer() const {
        if (kind == Kind::string) return std::strtoull(text.c_str(), nullptr, 0);
        if (kind != Kind::number) throw std::runtime_error("not a number");
        return static_cast<uint64_t>(number);
    }
    std::vector<uint64_t> integers() const {
        std::vector<uint64_t> v;
        for (const Json& j : items) v.push_back(j.integer());
        return v;
    }

    static Json parse(const std::string& source) {
        std::size_t at = 0;
        Json j = value(source, at);
        skip(source, at);
        if (at != source.size()) fail(source, at);
        return j;
    }
    static Json load(const std::string& path) {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read " + path);
        std::stringstream ss;
        ss << in.rdbuf();
        return parse(ss.str());
    }

private:
    [[noreturn]] static void fail(const std::string&, std::size_t at) {
        throw std::runtime_error("JSON: unexpected text at offset " + std::to_string(at));
    }
    static void skip(const std::string& s, std::size_t& at) {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    }
    static bool take(const std::string& s, std::size_t& at, const char* word) {
        const std::string w(word);
        if (s.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    static std::string string_at(const std::string& s, std::size_t& at) {
        std::string out;
        ++at;  // the opening quote
        while (at < s.size() && s[at] != '"') {
            if (s[at] == '\\' && at + 1 < s.size()) ++at;
            out += s[at++];
        }
        if (at == s.size()) fail(s, at);
        ++at;
        return out;
    }
    static Json value(const std::string& s, std::size_t& at) {
        skip(s, at);
        Json j;
        if (at == s.size()) fail(s, at);
        const char c = s[at];
        if (c == '{') {
            j.kind = Kind::object;
            ++at;
            skip(s, at);
            if (s[at] == '}') return ++at, j;
            for (;;) {
                skip(s, at);
                if (s[at] != '"') fail(s, at);
                const std::string key = string_at(s, at);
                skip(s, at);
                if (s[at++] != ':') fail(s, at);
                j.members[key] = value(s, at);
                skip(s, at);
                if (s[at] == ',') { ++at; continue; }
                if (s[at] == '}') { ++at; return j; }
                fail(s, at);
            }
        }
        if (c == '[') {
            j.kind = Kind::array;
            ++at;
            skip(s, at);
            if (s[at] == ']') return ++at, j;
            for (;;) {
                j.items.push_back(value(s, at));
                skip(s, at);
                if (s[at] == ',') { ++at; continue; }
                if (s[at] == ']') { ++at; return j; }
                fail(s, at);
            }
        }
        if (c == '"') {
            j.kind = Kind::string;
            j.text = string_at(s, at);
            return j;
        }
        if (take(s, at, "true")) { j.kind = Kind::boolean; j.flag = true; return j; }
        if (take(s, at, "false")) { j.kind = Kind::boolean; return j; }
        if (take(s, at, "null")) return j;
        char* end = nullptr;
        j.number = std::strtod(s.c_str() + at, &end);
        if (end == s.c_str() + at) fail(s, at);
        j.kind = Kind::number;
        at = static_cast<std::size_t>(end - s.c_str());
        return j;
    }
};

}  // namespace simtest
