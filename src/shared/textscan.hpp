// Scanning helpers shared by the list-directed and the namelist readers: number conversion in
// the Fortran forms, typed targets, the line-by-line character source and the value scanner.
// Internal to the text input (textread.cpp, namelist.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zx::textscan {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Integer: optional sign, at least one digit, nothing else.
bool parse_int(const std::string& t, long long& out);
// Logical: optional point, then T or F; the rest is ignored.
bool parse_bool(const std::string& t, bool& out);

enum class Kind { I4, I2, I8, R4, R8, L, S };

struct Slot {
    Kind kind;
    void* p;
    int width;  // strings: CHARACTER length (0: as read)
};

const char* kind_name(Kind k);  // "integer", "real", "logical", "text"
// Stores a value token into a slot; `implied` as for a fixed field without a decimal point
// (its last `implied` digits are decimals). False when not convertible.
bool store(const Slot& s, const std::string& tok, bool quoted, int implied);

// ------------------------------------------------------------------------------------------
// Character source for list-directed and namelist input: pulls one line at a time.
struct Source {
    std::string buf;
    std::size_t pos = 0;
    virtual ~Source() = default;
    virtual bool pull() = 0;  // appends the next line and a '\n'; false at end of file
    int peek() {
        while (pos >= buf.size())
            if (!pull()) return EOF;
        return static_cast<unsigned char>(buf[pos]);
    }
    // Peek without pulling a further line.
    int peek_here() const { return pos < buf.size() ? static_cast<unsigned char>(buf[pos]) : EOF; }
};

// One value of a list: text, whether it was quoted, its repeat count; null values have
// `null` set.
struct Value {
    std::string text;
    bool quoted = false;
    bool null = false;
    long repeat = 1;
};

// Reads one value (with an optional repeat count) at the current position, which holds
// neither a blank nor a separator. Returns false for an unterminated quoted text.
bool read_value(Source& s, Value& v, bool comments);

}  // namespace zx::textscan
