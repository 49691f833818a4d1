#include "shared/textscan.hpp"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "shared/textformat.hpp"

namespace zx::textscan {

// Integer: optional sign, at least one digit, nothing else.
bool parse_int(const std::string& t, long long& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        if (v > (LLONG_MAX - 9) / 10) return false;
        v = v * 10 + (t[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

namespace {

// Real in any Fortran input form: [sign] digits [. digits] [(E|D|Q)[sign]digits | sign digits],
// Infinity, NaN. Without a decimal point the last `implied` digits are decimals (fixed fields).
// Produces a C numeric text in `c`.
bool real_ctext(const std::string& t, int implied, std::string& c) {
    std::string lt = lower(t);
    std::string body = lt;
    std::string sign;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        if (body[0] == '-') sign = "-";
        body = body.substr(1);
    }
    if (body == "inf" || body == "infinity" || body == "nan") {
        c = sign + body;
        return true;
    }
    std::size_t i = 0;
    std::string ip, fp;
    bool point = false;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ip += body[i++];
    if (i < body.size() && body[i] == '.') {
        point = true;
        ++i;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) fp += body[i++];
    }
    if (ip.empty() && fp.empty()) return false;
    long long ex = 0;
    if (i < body.size()) {
        char e = body[i];
        if (e == 'e' || e == 'd' || e == 'q') ++i;
        else if (e != '+' && e != '-') return false;
        std::string es = body.substr(i);
        if (es.empty() || !parse_int(es, ex)) return false;
        if (es[0] != '+' && es[0] != '-' && !std::isdigit(static_cast<unsigned char>(es[0]))) return false;
        if (ex > 100000) ex = 100000;
        if (ex < -100000) ex = -100000;
    }
    if (!point && implied > 0) {
        if (static_cast<int>(ip.size()) < implied) ip.insert(0, implied - ip.size(), '0');
        fp = ip.substr(ip.size() - implied);
        ip = ip.substr(0, ip.size() - implied);
    }
    c = sign + (ip.empty() ? "0" : ip) + "." + (fp.empty() ? "0" : fp) + "e" + std::to_string(ex);
    return true;
}

bool parse_double(const std::string& t, int implied, double& out) {
    std::string c;
    if (!real_ctext(t, implied, c)) return false;
    out = std::strtod(c.c_str(), nullptr);
    return true;
}

bool parse_float(const std::string& t, int implied, float& out) {
    std::string c;
    if (!real_ctext(t, implied, c)) return false;
    out = std::strtof(c.c_str(), nullptr);
    return true;
}

}  // namespace

// Logical: optional point, then T or F; the rest is ignored.
bool parse_bool(const std::string& t, bool& out) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '.') ++i;
    if (i >= t.size()) return false;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
    if (c == 't') out = true;
    else if (c == 'f') out = false;
    else return false;
    return true;
}




const char* kind_name(Kind k) {
    switch (k) {
        case Kind::I4:
        case Kind::I2:
        case Kind::I8: return "integer";
        case Kind::R4:
        case Kind::R8: return "real";
        case Kind::L: return "logical";
        case Kind::S: return "text";
    }
    return "value";
}

// Stores a value token into a slot; `implied` as for real_ctext. False when not convertible.
bool store(const Slot& s, const std::string& tok, bool quoted, int implied) {
    if (s.kind == Kind::S) {
        auto* p = static_cast<std::string*>(s.p);
        *p = s.width > 0 ? pad_to(tok, s.width) : tok;
        return true;
    }
    if (quoted) return false;
    switch (s.kind) {
        case Kind::I4: {
            long long v;
            if (!parse_int(tok, v) || v < INT32_MIN || v > INT32_MAX) return false;
            *static_cast<int*>(s.p) = static_cast<int>(v);
            return true;
        }
        case Kind::I2: {
            long long v;
            if (!parse_int(tok, v) || v < INT16_MIN || v > INT16_MAX) return false;
            *static_cast<int16_t*>(s.p) = static_cast<int16_t>(v);
            return true;
        }
        case Kind::I8: {
            long long v;
            if (!parse_int(tok, v) || v < LONG_MIN || v > LONG_MAX) return false;
            *static_cast<long*>(s.p) = static_cast<long>(v);
            return true;
        }
        case Kind::R4: return parse_float(tok, implied, *static_cast<float*>(s.p));
        case Kind::R8: return parse_double(tok, implied, *static_cast<double*>(s.p));
        case Kind::L: return parse_bool(tok, *static_cast<bool*>(s.p));
        case Kind::S: break;
    }
    return false;
}







namespace {

// Reads a quoted text starting at the quote; false when it does not end before end of file.
bool read_quoted(Source& s, std::string& out) {
    char q = static_cast<char>(s.peek());
    ++s.pos;
    out.clear();
    for (;;) {
        int c = s.peek();
        if (c == EOF) return false;
        ++s.pos;
        if (c == q) {
            if (s.peek_here() == q) {
                out += q;
                ++s.pos;
                continue;
            }
            return true;
        }
        if (c == '\n') continue;  // a text continued on the next line
        out += static_cast<char>(c);
    }
}

bool value_end(int c, bool comments) {
    return c == EOF || is_blank(static_cast<char>(c)) || c == ',' || c == '/' ||
           (comments && c == '!');
}

}  // namespace

// Reads one value (with an optional repeat count) at the current position, which holds
// neither a blank nor a separator. Returns false for an unterminated quoted text.
bool read_value(Source& s, Value& v, bool comments) {
    v = Value{};
    std::size_t start = s.pos;
    // repeat count r*
    std::size_t p = s.pos;
    while (p < s.buf.size() && std::isdigit(static_cast<unsigned char>(s.buf[p]))) ++p;
    if (p > start && p < s.buf.size() && s.buf[p] == '*') {
        long long r = 0;
        if (parse_int(s.buf.substr(start, p - start), r) && r > 0 && r <= INT32_MAX) {
            v.repeat = static_cast<long>(r);
            s.pos = p + 1;
            int c = s.peek_here();
            if (value_end(c, comments)) {
                v.null = true;
                return true;
            }
        }
    }
    int c = s.peek_here();
    if (c == '\'' || c == '"') {
        v.quoted = true;
        return read_quoted(s, v.text);
    }
    while (!value_end(s.peek_here(), comments)) v.text += s.buf[s.pos++];
    return true;
}

}  // namespace zx::textscan
