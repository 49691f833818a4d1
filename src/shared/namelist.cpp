/*
 * Reads and writes Fortran namelist groups tied to the caller's own variables. Each add call
 * records a name, a type code and a pointer; read finds the group in the stream, parses it item by
 * item and stores values straight through those pointers, while write prints what the variables
 * hold at that moment. Items therefore have to be added before either call, and the variables have
 * to outlive the Namelist. Input is buffered by whole lines, so after parsing a seekable stream is
 * set back to just behind the text that was used, ready for the next read.
 */
#include "shared/namelist.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <iterator>
#include <type_traits>

#include "shared/textformat.hpp"
#include "shared/textscan.hpp"

namespace zx {

using namespace textscan;

namespace {

// Hands over whole lines, so the stream itself runs ahead of the parser. buf keeps the text from
// the start of the read, which makes pos an offset from where the stream stood then.
struct StreamSource : Source {
    std::istream& in;
    std::streamoff bytes = 0;  // bytes really taken from the stream
    explicit StreamSource(std::istream& s) : in(s) {}
    bool pull() override {
        std::string l;
        if (!std::getline(in, l)) return false;
        // getline drops the newline, so one byte is added for it unless the last line ended
        // without one. buf gets a newline either way: a final "/" with no newline is 2 characters
        // in buf but 1 in bytes, which is why read caps its seek at bytes.
        bytes += static_cast<std::streamoff>(l.size()) + (in.eof() ? 0 : 1);
        buf += l;
        buf += '\n';
        return true;
    }
};

// c is EOF or an unsigned char value; isalpha is undefined for other negative values, hence the
// casts in at_name.
bool ident_start(int c) { return c != EOF && (std::isalpha(c) || c == '_'); }
bool ident_char(int c) { return c != EOF && (std::isalnum(c) || c == '_'); }

}  // namespace

// ==========================================================================================
// Namelist groups
struct Namelist::Item {
    std::string name;  // lower case
    Kind kind;
    // First element in the caller's storage, not owned. Its real type has to match kind, because
    // elem and write cast by kind alone.
    void* p;
    int n;        // number of elements
    bool array;   // written with all elements, may take a subscript
    // 0 makes write print the string without padding it first.
    int width;    // strings
    // k counts from 0, unlike subscripts in the text, and is not checked here: callers keep it
    // below n.
    void* elem(int k) const {
        switch (kind) {
            case Kind::I4: return static_cast<int*>(p) + k;
            case Kind::I2: return static_cast<int16_t*>(p) + k;
            case Kind::I8: return static_cast<long*>(p) + k;
            case Kind::R4: return static_cast<float*>(p) + k;
            case Kind::R8: return static_cast<double*>(p) + k;
            case Kind::L: return static_cast<bool*>(p) + k;
            case Kind::S: return static_cast<std::string*>(p) + k;
        }
        return p;
    }
};

Namelist::Namelist(std::string group) : group_(std::move(group)) {}
Namelist::~Namelist() {
    // The items are owned by the group, the variables they point to are not.
    for (Item* it : items_) delete it;
}

namespace {
Namelist::Item* make_item(const std::string& name, Kind k, void* p, int n, bool array, int width) {
    // A negative count becomes an empty item, for which any value read is one too many.
    if (n < 0) n = 0;
    return new Namelist::Item{lower(name), k, p, n, array, width};
}
}  // namespace

Namelist& Namelist::add(const std::string& name, int& v) {
    return add_item(make_item(name, Kind::I4, &v, 1, false, 0));
}
Namelist& Namelist::add(const std::string& name, int16_t& v) {
    return add_item(make_item(name, Kind::I2, &v, 1, false, 0));
}
Namelist& Namelist::add(const std::string& name, long& v) {
    return add_item(make_item(name, Kind::I8, &v, 1, false, 0));
}
Namelist& Namelist::add(const std::string& name, float& v) {
    return add_item(make_item(name, Kind::R4, &v, 1, false, 0));
}
Namelist& Namelist::add(const std::string& name, double& v) {
    return add_item(make_item(name, Kind::R8, &v, 1, false, 0));
}
Namelist& Namelist::add(const std::string& name, bool& v) {
    return add_item(make_item(name, Kind::L, &v, 1, false, 0));
}
Namelist& Namelist::add(const std::string& name, std::string& v, int width) {
    return add_item(make_item(name, Kind::S, &v, 1, false, width));
}
Namelist& Namelist::add(const std::string& name, int* p, int n) {
    return add_item(make_item(name, Kind::I4, p, n, true, 0));
}
Namelist& Namelist::add(const std::string& name, float* p, int n) {
    return add_item(make_item(name, Kind::R4, p, n, true, 0));
}
Namelist& Namelist::add(const std::string& name, double* p, int n) {
    return add_item(make_item(name, Kind::R8, p, n, true, 0));
}
Namelist& Namelist::add(const std::string& name, std::string* p, int n, int width) {
    return add_item(make_item(name, Kind::S, p, n, true, width));
}

namespace {
void skip_ws(Source& s) {
    // Comments count as blank space. The inner loop stops in front of the newline, which the next
    // round then looks at.
    for (;;) {
        int c = s.peek();
        if (c == EOF) return;
        if (is_blank(static_cast<char>(c))) {
            ++s.pos;
        } else if (c == '!') {
            while (s.peek() != EOF && s.peek() != '\n') ++s.pos;
        } else {
            return;
        }
    }
}

std::string read_ident(Source& s) {
    std::string id;
    while (ident_char(s.peek_here())) id += s.buf[s.pos++];
    return id;
}

// Is the text at the position a name followed by "=" or "(...) ="? (Only the current line
// is looked at; the position does not move.)
bool at_name(const Source& s) {
    // Needed because unquoted values can start with a letter too: in "T, F" neither word is
    // followed by "=", so both are values, while "tau(2) = 5" starts the next item.
    std::size_t p = s.pos;
    const std::string& b = s.buf;
    if (p >= b.size() || !ident_start(static_cast<unsigned char>(b[p]))) return false;
    while (p < b.size() && ident_char(static_cast<unsigned char>(b[p]))) ++p;
    while (p < b.size() && (b[p] == ' ' || b[p] == '\t')) ++p;
    if (p < b.size() && b[p] == '(') {
        while (p < b.size() && b[p] != ')' && b[p] != '\n') ++p;
        if (p >= b.size() || b[p] != ')') return false;
        ++p;
        while (p < b.size() && (b[p] == ' ' || b[p] == '\t')) ++p;
    }
    return p < b.size() && b[p] == '=';
}
}  // namespace

namespace {
// Holds references into the Namelist, so fail writes directly to its error text. Values are stored
// as soon as they are parsed; a later failure leaves the earlier ones changed.
struct NamelistReader {
    Source& s;
    const std::string& group;
    const std::vector<Namelist::Item*>& items;
    std::string& error;

    int fail(int st, const std::string& msg) {
        error = msg;
        return st;
    }

    // 0 ok, -1 no group before end of file, 1 unknown item, 2 bad value or syntax
    int run() {
        const std::string g = lower(group);
        // find "&group"
        for (;;) {
            int c = s.peek();
            if (c == EOF) return fail(-1, "end of file before group &" + group);
            // A group name inside a comment must not count as the start of the group.
            if (c == '!') {
                while (s.peek() != EOF && s.peek() != '\n') ++s.pos;
                continue;
            }
            ++s.pos;
            if (c == '&' || c == '$') {
                std::string id = lower(read_ident(s));
                // Names are compared in lower case. With another group's name the search simply
                // goes on through that group's text.
                if (id == g) break;
            }
        }
        for (;;) {
            skip_ws(s);
            int c = s.peek();
            if (c == EOF) return fail(2, "end of file inside group &" + group + " (no closing \"/\")");
            if (c == ',') {
                ++s.pos;
                continue;
            }
            if (c == '/') {
                ++s.pos;
                finish_line();
                return 0;
            }
            // "&end" is accepted as a closing mark as well as "/"; any other group start here
            // means the closing mark was forgotten.
            if (c == '&' || c == '$') {
                ++s.pos;
                std::string id = lower(read_ident(s));
                if (id == "end") {
                    finish_line();
                    return 0;
                }
                return fail(2, "group &" + group + " not closed by \"/\" before &" + id);
            }
            if (!ident_start(c)) return fail(2, std::string("unexpected \"") + static_cast<char>(c) +
                                                    "\" in group &" + group);
            std::string name = read_ident(s);
            while (s.peek_here() == ' ' || s.peek_here() == '\t') ++s.pos;
            // hi stays -1 when no upper bound is given; the values may then run on to the end of
            // the item.
            long lo = 1, hi = -1;
            bool sub = false;
            if (s.peek_here() == '(') {
                ++s.pos;
                std::string in;
                while (s.peek_here() != ')' && s.peek_here() != '\n' && s.peek_here() != EOF) in += s.buf[s.pos++];
                if (s.peek_here() != ')') return fail(2, "bad subscript of item " + name);
                ++s.pos;
                std::string a = in, b;
                auto colon = in.find(':');
                if (colon != std::string::npos) {
                    a = in.substr(0, colon);
                    b = in.substr(colon + 1);
                }
                auto strip = [](std::string t) {
                    std::string r;
                    for (char ch : t)
                        if (!is_blank(ch)) r += ch;
                    return r;
                };
                long long va, vb;
                if (!parse_int(strip(a), va)) return fail(2, "bad subscript of item " + name);
                lo = static_cast<long>(va);
                if (colon != std::string::npos) {
                    if (!parse_int(strip(b), vb)) return fail(2, "bad subscript of item " + name);
                    hi = static_cast<long>(vb);
                }
                sub = true;
            }
            skip_ws(s);
            if (s.peek() != '=') return fail(2, "\"=\" expected after item " + name + " in group &" + group);
            ++s.pos;
            const Namelist::Item* it = nullptr;
            // Item names are stored in lower case, so only the name read has to be converted. If a
            // name was added twice, the last one wins.
            for (const auto* x : items)
                if (x->name == lower(name)) it = x;
            if (!it) return fail(1, "unknown item " + name + " in group &" + group);
            // Scalars take no subscript at all, and both bounds have to lie within 1..n.
            if (sub && (!it->array || lo < 1 || lo > it->n || (hi >= 0 && (hi < lo || hi > it->n))))
                return fail(2, "subscript out of range for item " + name);
            // From 1-based bounds to a 0-based index and an exclusive end: (3:5) gives k = 2 and
            // limit = 5, room for three values, while (3) on an item of 10 gives limit = 10.
            long k = lo - 1;
            long limit = sub && hi >= 0 ? hi : it->n;
            int st = values(*it, name, k, limit);
            if (st) return st;
        }
    }

    // Fills elements from k up to limit and returns 0 in front of whatever ends the list, leaving
    // that character for run to handle.
    int values(const Namelist::Item& it, const std::string& name, long k, long limit) {
        // True after a value whose comma has not come yet. In "1,,3" the first comma only ends the
        // 1, the second skips element 2, and the 3 goes to element 3.
        bool pending = false;
        for (;;) {
            skip_ws(s);
            int c = s.peek();
            if (c == EOF || c == '/' || c == '&' || c == '$') return 0;
            if (c == ',') {
                ++s.pos;
                if (pending) pending = false;
                else ++k;  // null value
                continue;
            }
            // Has to come before read_value, which would otherwise take the next item's name as a
            // value.
            if (ident_start(c) && at_name(s)) return 0;
            Value v;
            if (!read_value(s, v, true)) return fail(2, "unterminated text for item " + name);
            // A repeat count stores the same value in successive elements, each checked against
            // limit before it is written.
            for (long r = 0; r < v.repeat; ++r, ++k) {
                if (k >= limit)
                    return fail(2, "too many values for item " + name + " (it holds " +
                                       std::to_string(limit) + ")");
                // A repeated null moves k on but keeps what the variables held, so defaults set
                // beforehand survive.
                if (v.null) continue;
                Slot sl{it.kind, it.elem(static_cast<int>(k)), it.width};
                if (!store(sl, v.text, v.quoted, 0))
                    return fail(2, "bad value \"" + v.text + "\" for item " + name + " (" +
                                       kind_name(it.kind) + " expected)");
            }
            pending = true;
        }
    }

    // After the closing "/": the rest of the line goes too when it holds only blanks or a comment.
    void finish_line() {
        // Works on a copy of the position: if other text follows the "/", pos stays right behind
        // it and that text is left for the next read.
        std::size_t p = s.pos;
        while (p < s.buf.size() && (s.buf[p] == ' ' || s.buf[p] == '\t' || s.buf[p] == '\r')) ++p;
        if (p < s.buf.size() && s.buf[p] == '!')
            while (p < s.buf.size() && s.buf[p] != '\n') ++p;
        if (p < s.buf.size() && s.buf[p] == '\n') s.pos = p + 1;
    }
};
}  // namespace

int Namelist::read(std::istream& in) {
    error_.clear();
    std::streamoff start = -1;
    // start stays -1 for a stream that is already at its end or cannot tell its position; no seek
    // is tried then.
    if (in.good()) start = static_cast<std::streamoff>(in.tellg());
    StreamSource s(in);
    NamelistReader r{s, group_, items_, error_};
    int st = r.run();
    if (start >= 0) {
        std::streamoff to = start + std::min<std::streamoff>(static_cast<std::streamoff>(s.pos), s.bytes);
        // Reading ahead may have set the end and fail flags, and seekg does nothing while the fail
        // flag is set.
        in.clear();
        in.seekg(to);
        // The clear above removed the end mark; it is set again so that a caller looping over
        // groups sees the end of the input.
        if (st == -1) in.setstate(std::ios::eofbit);
    }
    lines_ = 0;
    // Counts the newlines consumed, not the lines buffered, so that the TextFile version can move
    // its line number on by the same amount.
    for (std::size_t i = 0; i < s.pos && i < s.buf.size(); ++i) lines_ += s.buf[i] == '\n';
    // Keeps the bare message; the TextFile version puts file name and line in front of error_
    // only.
    message_ = error_;
    error_line_ = 0;
    return st;
}

int Namelist::read(TextFile& f) {
    int st = read(f.stream());
    f.set_line_no(f.line_no() + lines_);
    if (st != 0 && st != -1) {
        error_line_ = f.line_no() + 1;
        error_ = f.name() + ", line " + std::to_string(error_line_) + ": " + error_;
    }
    return st;
}

namespace {
std::string quote(const std::string& s) {
    std::string r = "'";
    // Trailing blanks are dropped and an apostrophe is doubled, so don't becomes 'don''t'.
    for (char c : rtrim(s)) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

// A real with the fewest significant digits from `fewest` to `most` that read back to the
// same value of its own precision, with a decimal point when it has no point or exponent.
template <class T>
std::string shortest_digits(T v, int fewest, int most) {
    // NaN never equals itself and would fail the read-back test below; infinity would get a stray
    // decimal point.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char b[64];
    // For a float, 0.1 passes at 6 digits, while one third needs 8 and comes out as 0.33333334.
    for (int d = fewest; d <= most; ++d) {
        std::snprintf(b, sizeof b, "%.*g", d, static_cast<double>(v));
        T back;
        // Read back in the type's own precision; a float compared through strtod would seldom
        // match its short form.
        if constexpr (std::is_same_v<T, float>) back = std::strtof(b, nullptr);
        else back = std::strtod(b, nullptr);
        if (back == v) break;
    }
    std::string s = b;
    // A whole number such as 3 is printed as "3." to mark it as real; 1e+10 already has its
    // exponent.
    if (s.find_first_of(".eE") == std::string::npos) s += ".";
    return s;
}

// 9 digits for a float and 17 for a double are enough to restore any finite value, so the loop
// ends on a match.
std::string shortest(float v) { return shortest_digits(v, 6, 9); }
std::string shortest(double v) { return shortest_digits(v, 15, 17); }

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
}  // namespace

void Namelist::write(std::ostream& out) const {
    out << "&" << upper(group_) << "\n";
    for (const Item* it : items_) {
        out << " " << upper(it->name) << " =";
        for (int k = 0; k < it->n; ++k) {
            out << (k ? ", " : " ");
            void* e = it->elem(k);
            switch (it->kind) {
                case Kind::I4: out << *static_cast<int*>(e); break;
                case Kind::I2: out << *static_cast<int16_t*>(e); break;
                case Kind::I8: out << *static_cast<long*>(e); break;
                case Kind::R4: out << shortest(*static_cast<float*>(e)); break;
                case Kind::R8: out << shortest(*static_cast<double*>(e)); break;
                case Kind::L: out << (*static_cast<bool*>(e) ? "T" : "F"); break;
                case Kind::S: {
                    const auto& str = *static_cast<std::string*>(e);
                    out << quote(it->width > 0 ? pad_to(str, it->width) : str);
                    break;
                }
            }
        }
        // The comma after the last value does no harm on reading: values takes it as the end of
        // that value, not as a null.
        out << ",\n";
    }
    out << " /\n";
}

bool Namelist::write_file(const std::string& filename) const {
    // Replaces an existing file; binary mode keeps the line ends as "\n" on every platform.
    std::ofstream o(filename, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!o) return false;
    write(o);
    // Without the flush, a failure to write the buffered text would show only after the result was
    // returned.
    o.flush();
    return static_cast<bool>(o);
}

bool file_contains(const std::string& filename, const std::string& text) {
    std::ifstream in(filename, std::ios::binary);
    if (!in) return false;
    // Loads the whole file, so text that spans a line end is found too. Case is ignored, and false
    // can also mean that the file did not open.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return lower(all).find(lower(text)) != std::string::npos;
}

}  // namespace zx
