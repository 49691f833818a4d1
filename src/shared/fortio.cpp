/*
 * Moves values between program variables and files laid out the Fortran way, as text or as binary
 * records. Three text readers (fixed layouts, free lists and namelist groups) cut the input into
 * tokens and pass numbers through store, which converts by the kind of the target. Lists and
 * namelists draw characters from a Source that pulls whole lines on demand. Binary records are
 * built in a Record, then framed by length markers in RecordWriter or placed at fixed offsets by
 * DirectFile. Most failures end in input_error with file and line, while opening, namelist and
 * string reads report through their return value.
 */
#include "shared/fortio.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "shared/errors.hpp"

namespace zx {

static_assert(std::endian::native == std::endian::little,
              "record files are written in the byte order of the host, which must be little-endian");

// ==========================================================================================
// Free-format output
namespace {
// The %g form drops a trailing point and zeros, so ".0" is added back when neither a point nor an
// exponent is left: 3 becomes "3.0", while "1e+20" stays as it is.
std::string real_text(double v, int digits) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    std::string s = b;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string fmt_item(const std::string& s) { return s; }
std::string fmt_item(const char* s) { return s ? std::string(s) : std::string(); }
std::string fmt_item(int v) { return std::to_string(v); }
std::string fmt_item(long v) { return std::to_string(v); }
std::string fmt_item(long long v) { return std::to_string(v); }
std::string fmt_item(unsigned v) { return std::to_string(v); }
std::string fmt_item(unsigned long v) { return std::to_string(v); }
std::string fmt_item(float v) { return real_text(v, 7); }
std::string fmt_item(double v) { return real_text(v, 15); }
std::string fmt_item(bool v) { return v ? "T" : "F"; }

// Flushed at once: a log redirected to a file keeps every line, also when the run ends badly.
void say_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

// Zero-filled field of exactly `width` characters: 7 in width 2 gives "07", 123 in width 2 gives
// "**". For -5 in width 3 the digits are first filled to "005", the sign makes four characters,
// and the result is "***".
std::string stamp_i(long v, int width) {
    // Iw.w: at least w digits; a minus sign needs a position of its own, so a negative value
    // never fits and the field is filled with asterisks, as the Fortran runtime does.
    std::string digits = std::to_string(v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v));
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    if (v < 0) digits.insert(0, 1, '-');
    if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
    return digits;
}

// Only spaces are stripped, not tabs; a text of nothing but spaces comes back empty.
std::string rtrim(const std::string& s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Acts like an assignment to a Fortran CHARACTER variable: longer text is cut without notice,
// shorter text is filled with blanks.
std::string pad_to(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s.substr(0, width);
    return s + std::string(width - s.size(), ' ');
}

std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// ==========================================================================================
// TextFile
TextFile::TextFile(const std::string& name) { open(name); }

// The object can be reused: an open file is closed first and counting starts again. The name is
// stored before the attempt, so a message after a failed open can still give it. Failure is
// returned, not thrown.
bool TextFile::open(const std::string& name) {
    close();
    name_ = name;
    line_no_ = 0;
    // A directory opens like a file on this system but cannot be read: not a text file.
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return false;
    in_.open(name, std::ios::in | std::ios::binary);
    return in_.is_open();
}

void TextFile::close() {
    if (in_.is_open()) in_.close();
    in_.clear();
    line_no_ = 0;
}

// Looks one character ahead without taking it, so the end is seen right after the last line
// instead of after a failed read. A file that is not open counts as ended.
bool TextFile::eof() {
    if (!in_.is_open()) return true;
    return in_.peek() == std::char_traits<char>::eof();
}

// After a success line_no_ is the number of the line just returned; a failed read leaves it alone,
// which is why the error messages add 1 to name the line that was expected. A trailing carriage
// return is removed, so files with Windows line ends read the same.
bool TextFile::getline(std::string& line) {
    if (!in_.is_open()) return false;
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++line_no_;
    return true;
}

std::string TextFile::need_line(const std::string& what) {
    std::string l;
    if (!getline(l)) input_error(name_, line_no_ + 1, "end of file while reading " + what);
    return l;
}

void TextFile::rewind() {
    // The flags must go before the seek: a getline past the end leaves failbit set, and seekg does
    // nothing on a stream in that state.
    in_.clear();
    in_.seekg(0);
    line_no_ = 0;
}

void skplin(int n, TextFile& f) {
    std::string l;
    for (int i = 1; i <= n; ++i) {
        if (!f.getline(l))
            input_error(f.name(), f.line_no() + 1, "end of file while skipping " + std::to_string(n) + " lines");
    }
}

// ==========================================================================================
// Number conversion in the Fortran forms
namespace {

// A newline counts as blank because the sources end each pulled line with one; this lets a list or
// a namelist value run on over several lines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Integer: optional sign, at least one digit, nothing else.
bool parse_int(const std::string& t, long long& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        // Checked before the multiplication, so that v * 10 + 9 still fits and the sum cannot
        // overflow. The price is that the topmost few values of the type are refused too.
        if (v > (LLONG_MAX - 9) / 10) return false;
        v = v * 10 + (t[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

// Real in any Fortran input form: [sign] digits [. digits] [(E|D|Q)[sign]digits | sign digits],
// Infinity, NaN. Without a decimal point the last `implied` digits are decimals (fixed fields).
// Produces a C numeric text in `c`.
bool real_ctext(const std::string& t, int implied, std::string& c) {
    // Lower case first, so that the exponent letters and the words for infinity and not-a-number
    // need just one spelling below.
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
    // A lone point or sign has no digits on either side and is no number; "5." and ".5" both pass.
    if (ip.empty() && fp.empty()) return false;
    long long ex = 0;
    if (i < body.size()) {
        char e = body[i];
        // The exponent may follow a letter or start directly with its sign: "1.5d3" and "1.5+3"
        // both become "1.5e3" for the C library.
        if (e == 'e' || e == 'd' || e == 'q') ++i;
        else if (e != '+' && e != '-') return false;
        std::string es = body.substr(i);
        if (es.empty() || !parse_int(es, ex)) return false;
        if (es[0] != '+' && es[0] != '-' && !std::isdigit(static_cast<unsigned char>(es[0]))) return false;
        // An exponent this large lies far outside the range of a double, so the clamp just keeps
        // the rebuilt text short.
        if (ex > 100000) ex = 100000;
        if (ex < -100000) ex = -100000;
    }
    // Places the decimal point a fixed field leaves out, counting from the right end of the
    // digits. With two implied decimals "12345" becomes 123.45, and "5" is first filled to "05"
    // and becomes 0.05. A written point overrides the implied one.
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

// Converts straight to float; a detour through double would round twice and could end on a
// neighbouring value.
bool parse_float(const std::string& t, int implied, float& out) {
    std::string c;
    if (!real_ctext(t, implied, c)) return false;
    out = std::strtof(c.c_str(), nullptr);
    return true;
}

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

enum class Kind { I4, I2, I8, R4, R8, L, S };

// The type of the target is erased here: `kind` alone says what `p` points at, and store casts by
// it, so the two must be set together.
struct Slot {
    Kind kind;
    void* p;
    int width;  // strings: CHARACTER length (0: as read)
};

// Strings get width 0 and are stored as read; a declared length comes from namelist items, which
// build their Slot themselves.
Slot slot_of(const FTarget& t) {
    struct V {
        Slot operator()(int* p) const { return {Kind::I4, p, 0}; }
        Slot operator()(long* p) const { return {Kind::I8, p, 0}; }
        Slot operator()(float* p) const { return {Kind::R4, p, 0}; }
        Slot operator()(double* p) const { return {Kind::R8, p, 0}; }
        Slot operator()(std::string* p) const { return {Kind::S, p, 0}; }
        Slot operator()(int16_t* p) const { return {Kind::I2, p, 0}; }
        Slot operator()(bool* p) const { return {Kind::L, p, 0}; }
    };
    return std::visit(V{}, t);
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
    // A quoted token goes into text variables only: '5' is refused for an integer, whereas an
    // unquoted word is accepted as text.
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
            // The range is tested on the wide value before narrowing, so 40000 is refused for a
            // 16-bit target instead of wrapping to a negative number.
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

// ------------------------------------------------------------------------------------------
// Character source for list-directed and namelist input: pulls one line at a time.
struct Source {
    // Pulled text stays in the buffer for the life of the source, so `pos` is an offset from where
    // reading began. The namelist reader relies on this to compute its stream position and count
    // lines.
    std::string buf;
    std::size_t pos = 0;
    virtual ~Source() = default;
    virtual bool pull() = 0;  // appends the next line and a '\n'; false at end of file
    // May pull further lines to find a character. Bytes are returned as unsigned values, so none
    // can be mistaken for EOF, which is negative.
    int peek() {
        while (pos >= buf.size())
            if (!pull()) return EOF;
        return static_cast<unsigned char>(buf[pos]);
    }
    // Peek without pulling a further line.
    int peek_here() const { return pos < buf.size() ? static_cast<unsigned char>(buf[pos]) : EOF; }
};

struct StreamSource : Source {
    std::istream& in;
    std::streamoff bytes = 0;  // bytes really taken from the stream
    explicit StreamSource(std::istream& s) : in(s) {}
    bool pull() override {
        std::string l;
        if (!std::getline(in, l)) return false;
        // getline removes the newline, hence the extra 1, except on a last line that has none. The
        // buffer gets a newline in either case, so `pos` can run one past `bytes`; Namelist::read
        // takes the smaller of the two for that reason.
        bytes += static_cast<std::streamoff>(l.size()) + (in.eof() ? 0 : 1);
        buf += l;
        buf += '\n';
        return true;
    }
};

// Reads through TextFile::getline, so the line number keeps up with the input and errors can name
// the right line.
struct FileSource : Source {
    TextFile* f;
    explicit FileSource(TextFile* tf) : f(tf) {}
    bool pull() override {
        std::string l;
        if (!f->getline(l)) return false;
        buf += l;
        buf += '\n';
        return true;
    }
};

struct StringSource : Source {
    bool done = false;
    explicit StringSource(const std::string& s) {
        // The whole text is present from the start, so pull has nothing to add; the newline ends
        // the last value just as it does in a file.
        buf = s;
        buf += '\n';
        done = true;
    }
    bool pull() override { return false; }
};

bool ident_start(int c) { return c != EOF && (std::isalpha(c) || c == '_'); }
bool ident_char(int c) { return c != EOF && (std::isalnum(c) || c == '_'); }

// One value of a list: text, whether it was quoted, its repeat count; null values have
// `null` set.
struct Value {
    std::string text;
    bool quoted = false;
    bool null = false;
    long repeat = 1;
};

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
            // A doubled quote stands for one quote character: 'it''s' gives it's. The look-ahead
            // does not pull a line, and each line ends with a newline in the buffer, so a quote
            // that closes at a line end is not joined to one that opens the next line.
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

// A slash ends an unquoted value, so a path with slashes must be quoted in the input. An
// exclamation mark does so only where comments are allowed, which is in namelists and not in plain
// lists.
bool value_end(int c, bool comments) {
    return c == EOF || is_blank(static_cast<char>(c)) || c == ',' || c == '/' ||
           (comments && c == '!');
}

// Reads one value (with an optional repeat count) at the current position, which holds
// neither a blank nor a separator. Returns false for an unterminated quoted text.
bool read_value(Source& s, Value& v, bool comments) {
    v = Value{};
    std::size_t start = s.pos;
    // repeat count r*
    std::size_t p = s.pos;
    while (p < s.buf.size() && std::isdigit(static_cast<unsigned char>(s.buf[p]))) ++p;
    // A repeat count is digits directly followed by a star: "3*1.5" stands for 1.5 three times,
    // and "3*" with nothing behind it for three null values, which leave their items unchanged.
    if (p > start && p < s.buf.size() && s.buf[p] == '*') {
        long long r = 0;
        // A count of zero or beyond the 32-bit range is not taken as a count; the position stays,
        // and the whole token, such as "0*5", is read as ordinary text that then fails as a
        // number.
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

}  // namespace

// ==========================================================================================
// Fixed-layout reads
namespace {
// Turns a layout such as "(i5,2(f8.3,1x))" into a flat list of descriptors with repeats and groups
// written out, so the reading loop needs no nesting. `revert` is the index where the layout starts
// again when items are left over.
struct FormatParser {
    const std::string& f;
    std::size_t i = 0;
    std::vector<FortranFormat::Desc> out;
    std::size_t revert = 0;

    [[noreturn]] void bad(const std::string& why) const {
        // A malformed layout raises std::logic_error, not a StopRun, so it does not appear as an
        // error in a data file.
        throw std::logic_error("bad format \"" + f + "\": " + why);
    }
    void sp() {
        while (i < f.size() && f[i] == ' ') ++i;
    }
    int num() {
        sp();
        int v = 0;
        bool any = false;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
            v = v * 10 + (f[i++] - '0');
            any = true;
        }
        // -1 tells "no number written" apart from a written zero; callers turn it into a default
        // of 1 or into an error.
        return any ? v : -1;
    }
    // Parses a comma-separated list up to the closing parenthesis.
    void list(std::vector<FortranFormat::Desc>& d, bool top) {
        for (;;) {
            sp();
            if (i >= f.size()) bad("missing ')'");
            if (f[i] == ')') {
                ++i;
                return;
            }
            if (f[i] == ',') {
                ++i;
                continue;
            }
            int rep = num();
            sp();
            if (i >= f.size()) bad("ends early");
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
            if (c == '(') {
                ++i;
                std::vector<FortranFormat::Desc> g;
                std::size_t at = d.size();
                list(g, false);
                // The group is parsed once and copied `rep` times: 2(i3,1x) adds i3, 1x, i3, 1x.
                for (int r = 0; r < (rep < 0 ? 1 : rep); ++r) d.insert(d.end(), g.begin(), g.end());
                // Only groups at the top level set the restart point, and the last one wins. In
                // "(i5,2(f8.3))" the restart is at index 1, so later lines hold just the two reals
                // and no integer.
                if (top) revert = at;
                continue;
            }
            ++i;
            FortranFormat::Desc ds{c, 0, 0};
            switch (c) {
                case 'x':
                    // For x the number in front is a count of columns to skip, so 3x is stored as
                    // one descriptor of width 3, not as three.
                    ds.width = rep < 0 ? 1 : rep;
                    d.push_back(ds);
                    continue;
                case 'i':
                case 'l':
                case 'a': {
                    int w = num();
                    if (w < 0 && c != 'a') bad("field width missing");
                    // Width 0 marks a text field without a length, which takes the rest of the
                    // line.
                    ds.width = w < 0 ? 0 : w;
                    // In a form such as i8.8 the part after the point concerns output; it is
                    // parsed and dropped.
                    if (c == 'i' && i < f.size() && f[i] == '.') {
                        ++i;
                        num();
                    }
                    break;
                }
                case 'f':
                case 'e':
                case 'd':
                case 'g': {
                    int w = num();
                    if (w <= 0) bad("field width missing");
                    ds.width = w;
                    if (i < f.size() && f[i] == '.') {
                        ++i;
                        int dd = num();
                        if (dd < 0) bad("decimals missing");
                        ds.decimals = dd;
                    }
                    // exponent width "e12.4e3" only matters for output
                    if (i < f.size() && (f[i] == 'e' || f[i] == 'E') && c != 'f') {
                        ++i;
                        num();
                    }
                    // The e, d and g forms accept the same input, so one kind serves for all
                    // three.
                    if (c != 'f') ds.kind = 'e';
                    break;
                }
                default: bad(std::string("descriptor '") + c + "' is not supported for reading");
            }
            // A repeat in front of a data field makes that many separate fields: 3f8.2 reads three
            // numbers.
            for (int r = 0; r < (rep < 0 ? 1 : rep); ++r) d.push_back(ds);
        }
    }
};

// A line that ends early counts as filled with blanks, so its missing numeric columns read as
// zero: "  12" under (2i4) gives 12 and 0.
std::string field_of(const std::string& line, std::size_t pos, std::size_t width) {
    std::string s = pos < line.size() ? line.substr(pos, width) : std::string();
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}
}  // namespace

FortranFormat::FortranFormat(const std::string& fmt) {
    FormatParser p{fmt, 0, {}, 0};
    p.sp();
    if (p.i >= fmt.size() || fmt[p.i] != '(') p.bad("must begin with '('");
    ++p.i;
    p.list(p.out, true);
    p.sp();
    // Anything after the closing parenthesis is refused, so a misplaced one does not silently drop
    // the fields behind it.
    if (p.i != fmt.size()) p.bad("text after the closing ')'");
    descs_ = std::move(p.out);
    revert_ = p.revert;
}

namespace {
// Reads items from one line, starting at descriptor `d0`; returns the number of items read.
std::size_t read_fields(const std::vector<FortranFormat::Desc>& descs, std::size_t d0,
                        const std::string& line, const std::vector<FTarget>& items, std::size_t k0,
                        const std::string& file, int line_no, const std::string& what) {
    std::size_t pos = 0, k = k0;
    for (std::size_t d = d0; d < descs.size(); ++d) {
        const auto& ds = descs[d];
        if (ds.kind == 'x') {
            pos += static_cast<std::size_t>(ds.width);
            continue;
        }
        // Fields beyond the last item are left unread, so a layout may describe more columns than
        // are asked for.
        if (k >= items.size()) break;
        Slot s = slot_of(items[k]);
        std::string fld;
        if (ds.kind == 'a' && ds.width == 0) {
            fld = pos < line.size() ? line.substr(pos) : std::string();
            // The position moves to the line end, so any fields after an open-ended text read as
            // blank.
            pos = std::max(pos, line.size());
        } else {
            fld = field_of(line, pos, static_cast<std::size_t>(ds.width));
            pos += static_cast<std::size_t>(ds.width);
        }
        // `pos` already stands behind the field, so the message can give columns counted from 1:
        // the second field of (2i4) is reported as columns 5-8.
        std::string where = what + " (item " + std::to_string(k + 1) + ", columns " +
                            std::to_string(pos - fld.size() + 1) + "-" + std::to_string(pos) + ")";
        if (ds.kind == 'a') {
            if (s.kind != Kind::S) input_error(file, line_no, "text field for the number " + where);
            *static_cast<std::string*>(s.p) = fld;
        } else {
            if (s.kind == Kind::S) input_error(file, line_no, "number field for the text " + where);
            std::string t;
            // Blanks are removed wherever they stand, also between digits, so "1 2" reads as 12.
            for (char c : fld)
                if (!is_blank(c)) t += c;
            if (t.empty()) t = "0";  // an all-blank numeric field is zero
            // The descriptor decides only how the field is cut and where an implied point goes;
            // the variable decides the conversion. A whole number under an i field may fill a
            // real, but "1.5" under an f field is refused for an integer.
            bool ok;
            if (ds.kind == 'l') ok = s.kind == Kind::L && parse_bool(t, *static_cast<bool*>(s.p));
            else ok = s.kind != Kind::L && store(s, t, false, ds.kind == 'i' ? 0 : ds.decimals);
            if (!ok)
                input_error(file, line_no,
                            "cannot read " + where + ": \"" + rtrim(fld) + "\" is not a valid " +
                                (ds.kind == 'l' ? "logical" : kind_name(s.kind)));
        }
        ++k;
    }
    return k - k0;
}
}  // namespace

void FortranFormat::read(const std::string& line, const std::vector<FTarget>& items,
                         const std::string& file, int line_no, const std::string& what) const {
    // This form has a single line to work with, so it cannot start the layout again; items left
    // over are an error. Items read before a failure keep their new values.
    std::size_t n = read_fields(descs_, 0, line, items, 0, file, line_no, what);
    if (n < items.size())
        input_error(file, line_no, "the line layout holds fewer fields than the items of " + what);
}

// Reads as many lines as the items need: five items under (2f8.2) take three lines. The first line
// uses the whole layout, later ones start at the restart point.
void FortranFormat::read(TextFile& f, const std::vector<FTarget>& items, const std::string& what) const {
    std::string line = f.need_line(what);
    std::size_t k = read_fields(descs_, 0, line, items, 0, f.name(), f.line_no(), what);
    bool any_data = false;
    // The restarted part must hold a data field. With only skips in it each pass would read no
    // item, and the loop would use up lines without getting nearer to its end.
    for (std::size_t d = revert_; d < descs_.size(); ++d) any_data |= descs_[d].kind != 'x';
    // More items than fields: the layout starts again on the next line, as the runtime does.
    while (k < items.size()) {
        if (!any_data) input_error(f.name(), f.line_no(), "the line layout holds no field for " + what);
        line = f.need_line(what);
        k += read_fields(descs_, revert_, line, items, k, f.name(), f.line_no(), what);
    }
}

// ==========================================================================================
// List-directed reads
namespace {
// Returns 0 when all items were read or a "/" ended the list, 1 at end of input with items
// left, 2 on a conversion error (bad_tok and bad_item set).
int list_scan(Source& s, const std::vector<FTarget>& items, std::string& bad_tok, std::size_t& bad_item) {
    std::size_t k = 0;
    // This tells a comma that closes a value from one that stands for a missing value. In "1,,3"
    // the first comma clears the flag, the second steps over item 2, which keeps its old value,
    // and 3 goes into item 3.
    bool pending = false;  // a value was read and its separator not yet seen
    while (k < items.size()) {
        int c = s.peek();
        if (c == EOF) return 1;
        if (is_blank(static_cast<char>(c))) {
            ++s.pos;
            continue;
        }
        if (c == ',') {
            ++s.pos;
            if (pending) pending = false;
            else ++k;  // null value: the item keeps its value
            continue;
        }
        // A slash ends the list early and counts as success; the items not reached keep the values
        // they had, so callers can set defaults beforehand.
        if (c == '/') return 0;
        Value v;
        if (!read_value(s, v, false)) {
            bad_tok = "unterminated quoted text";
            bad_item = k;
            return 2;
        }
        // Repeats beyond the last item are dropped quietly: "5*1" for three items is accepted. The
        // namelist reader treats the same case as an error.
        for (long r = 0; r < v.repeat && k < items.size(); ++r, ++k) {
            if (v.null) continue;
            if (!store(slot_of(items[k]), v.text, v.quoted, 0)) {
                bad_tok = v.text;
                bad_item = k;
                return 2;
            }
        }
        pending = true;
    }
    return 0;
}
}  // namespace

void read_list(TextFile& f, const std::vector<FTarget>& items, const std::string& what) {
    // The source takes whole lines and is discarded on return, so whatever follows the last item
    // on its line is gone and the next read starts on a new line.
    FileSource s(&f);
    std::string tok;
    std::size_t item = 0;
    int st = list_scan(s, items, tok, item);
    if (st == 1) input_error(f.name(), f.line_no() + 1, "end of file while reading " + what);
    if (st == 2)
        input_error(f.name(), f.line_no(),
                    "cannot read " + what + ": \"" + tok + "\" is not a valid " +
                        kind_name(slot_of(items[item]).kind) + " (item " + std::to_string(item + 1) + ")");
}

// False covers both too few values and a value that does not convert. Items before the failure
// have already been overwritten.
bool read_list_string(const std::string& str, const std::vector<FTarget>& items) {
    StringSource s(str);
    std::string tok;
    std::size_t item = 0;
    return list_scan(s, items, tok, item) == 0;
}

// ==========================================================================================
// Namelist groups
struct Namelist::Item {
    std::string name;  // lower case
    Kind kind;
    void* p;
    int n;        // number of elements
    bool array;   // written with all elements, may take a subscript
    int width;    // strings
    // The step to element k must be taken in the real type of the array, since a void pointer has
    // no element size.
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
// The group owns its Item records but not the variables they point at; a registered variable has
// to stay alive and in place for as long as the group is read or written.
Namelist::~Namelist() {
    for (Item* it : items_) delete it;
}

namespace {
// Names are stored in lower case and looked up in lower case, which makes the input
// case-insensitive. A negative count becomes an array of no elements.
Namelist::Item* make_item(const std::string& name, Kind k, void* p, int n, bool array, int width) {
    if (n < 0) n = 0;
    return new Namelist::Item{lower(name), k, p, n, array, width};
}
}  // namespace

// Registers a variable by address; no value is copied, so it holds its default until the input
// names it. Scalars refuse a subscript. The order of these calls is the order in which write
// prints the items.
Namelist& Namelist::add(const std::string& name, int& v) {
    items_.push_back(make_item(name, Kind::I4, &v, 1, false, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, int16_t& v) {
    items_.push_back(make_item(name, Kind::I2, &v, 1, false, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, long& v) {
    items_.push_back(make_item(name, Kind::I8, &v, 1, false, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, float& v) {
    items_.push_back(make_item(name, Kind::R4, &v, 1, false, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, double& v) {
    items_.push_back(make_item(name, Kind::R8, &v, 1, false, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, bool& v) {
    items_.push_back(make_item(name, Kind::L, &v, 1, false, 0));
    return *this;
}
// With a width above 0 the text is padded or cut to that length when read; with 0 it is stored as
// it stands.
Namelist& Namelist::add(const std::string& name, std::string& v, int width) {
    items_.push_back(make_item(name, Kind::S, &v, 1, false, width));
    return *this;
}
// The array forms need n elements lying side by side at p, since elem reaches them by plain
// pointer steps.
Namelist& Namelist::add(const std::string& name, int* p, int n) {
    items_.push_back(make_item(name, Kind::I4, p, n, true, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, float* p, int n) {
    items_.push_back(make_item(name, Kind::R4, p, n, true, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, double* p, int n) {
    items_.push_back(make_item(name, Kind::R8, p, n, true, 0));
    return *this;
}
Namelist& Namelist::add(const std::string& name, std::string* p, int n, int width) {
    items_.push_back(make_item(name, Kind::S, p, n, true, width));
    return *this;
}

namespace {
// Passes over blanks, line ends and comments, pulling lines as needed. It must not run inside a
// quoted text, where an exclamation mark is data.
void skip_ws(Source& s) {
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
    // Stays on the current line, so a name cannot continue on the next one.
    std::string id;
    while (ident_char(s.peek_here())) id += s.buf[s.pos++];
    return id;
}

// Is the text at the position a name followed by "=" or "(...) ="? (Only the current line
// is looked at; the position does not move.)
bool at_name(const Source& s) {
    std::size_t p = s.pos;
    const std::string& b = s.buf;
    if (p >= b.size() || !ident_start(static_cast<unsigned char>(b[p]))) return false;
    while (p < b.size() && ident_char(static_cast<unsigned char>(b[p]))) ++p;
    while (p < b.size() && (b[p] == ' ' || b[p] == '\t')) ++p;
    // The subscript is skipped without being checked; this is a look ahead to find the equals
    // sign, and run parses the subscript when it gets there.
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
// Works through one group: run finds its start and handles names and subscripts, values stores
// what follows each equals sign. The text of the first failure goes to the caller's string through
// `error`.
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
            // Comments are skipped during the search, so a group name mentioned in one does not
            // start the group.
            if (c == '!') {
                while (s.peek() != EOF && s.peek() != '\n') ++s.pos;
                continue;
            }
            ++s.pos;
            if (c == '&' || c == '$') {
                std::string id = lower(read_ident(s));
                // Any other group is passed over character by character, so groups may stand in
                // any order in the file, and the comparison ignores case.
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
            // &end is the older way to close a group. Another name here means the closing slash
            // was forgotten, and reading on would mix two groups.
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
            // An upper bound of -1 means that none was written; the limit is then the size of the
            // item.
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
            // The loop does not stop at a match, so if a name was added twice the later entry
            // receives the values.
            for (const auto* x : items)
                if (x->name == lower(name)) it = x;
            if (!it) return fail(1, "unknown item " + name + " in group &" + group);
            if (sub && (!it->array || lo < 1 || lo > it->n || (hi >= 0 && (hi < lo || hi > it->n))))
                return fail(2, "subscript out of range for item " + name);
            // Subscripts count from 1 and elements from 0. For an item of 10, x(2:4) gives k 1 and
            // limit 4, room for three values, while x(3) gives k 2 and limit 10, so the values may
            // run on to the end of the array.
            long k = lo - 1;
            long limit = sub && hi >= 0 ? hi : it->n;
            int st = values(*it, name, k, limit);
            if (st) return st;
        }
    }

    int values(const Namelist::Item& it, const std::string& name, long k, long limit) {
        bool pending = false;
        for (;;) {
            skip_ws(s);
            int c = s.peek();
            // The closing character is left in place, because run decides whether it ends the
            // group properly.
            if (c == EOF || c == '/' || c == '&' || c == '$') return 0;
            if (c == ',') {
                ++s.pos;
                if (pending) pending = false;
                else ++k;  // null value
                continue;
            }
            // An unquoted word may be a value or the next item. It is taken as a name only if an
            // equals sign follows, so the T in "flag = T" is stored although it could be a name.
            if (ident_start(c) && at_name(s)) return 0;
            Value v;
            if (!read_value(s, v, true)) return fail(2, "unterminated text for item " + name);
            for (long r = 0; r < v.repeat; ++r, ++k) {
                // Tested for each repeat before anything is stored, so an excess value is an error
                // and cannot write past the array. Null repeats are counted too.
                if (k >= limit)
                    return fail(2, "too many values for item " + name + " (it holds " +
                                       std::to_string(limit) + ")");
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
        std::size_t p = s.pos;
        while (p < s.buf.size() && (s.buf[p] == ' ' || s.buf[p] == '\t' || s.buf[p] == '\r')) ++p;
        if (p < s.buf.size() && s.buf[p] == '!')
            while (p < s.buf.size() && s.buf[p] != '\n') ++p;
        // The line end is taken only when nothing but blanks or a comment stood before it; a
        // second group starting on the same line stays there for the next read.
        if (p < s.buf.size() && s.buf[p] == '\n') s.pos = p + 1;
    }
};
}  // namespace

int Namelist::read(std::istream& in) {
    error_.clear();
    std::streamoff start = -1;
    // The start is noted because the source takes whole lines and can read past the group. On a
    // stream that cannot tell its position it stays -1, and no seek back is tried.
    if (in.good()) start = static_cast<std::streamoff>(in.tellg());
    StreamSource s(in);
    NamelistReader r{s, group_, items_, error_};
    int st = r.run();
    if (start >= 0) {
        // Puts the stream right behind the consumed text, so the next read continues there. Adding
        // `pos` to the start works because StreamSource keeps every byte, carriage returns
        // included. The minimum removes the newline that the source adds to a last line without
        // one.
        std::streamoff to = start + std::min<std::streamoff>(static_cast<std::streamoff>(s.pos), s.bytes);
        in.clear();
        in.seekg(to);
        // The clear above has wiped the end flag; it is set again when no group was found, so a
        // caller that loops over groups sees the end.
        if (st == -1) in.setstate(std::ios::eofbit);
    }
    lines_ = 0;
    // Counts the line ends actually consumed, not those merely pulled into the buffer, so the
    // count matches the position set above.
    for (std::size_t i = 0; i < s.pos && i < s.buf.size(); ++i) lines_ += s.buf[i] == '\n';
    message_ = error_;
    error_line_ = 0;
    return st;
}

// This route goes past TextFile::getline, so the line number has to be brought up to date from
// lines_. Status -1 gets no line number, since the search then ran to the end of the file.
// message_ keeps the bare text, error_ gains the file and line.
int Namelist::read(TextFile& f) {
    int st = read(f.stream());
    f.set_line_no(f.line_no() + lines_);
    message_ = error_;
    error_line_ = 0;
    if (st != 0 && st != -1) {
        error_line_ = f.line_no() + 1;
        error_ = f.name() + ", line " + std::to_string(error_line_) + ": " + error_;
    }
    return st;
}

namespace {
std::string quote(const std::string& s) {
    std::string r = "'";
    // Trailing blanks are dropped and each quote is doubled, the form read_quoted turns back: it's
    // is written as 'it''s'. On reading, a declared width restores the blanks.
    for (char c : rtrim(s)) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

std::string shortest(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char b[64];
    // Takes the fewest digits, from 6 up, that convert back to the same value, so 0.1 stays short
    // and one third stops at 0.33333334. Nine digits identify any float, so the last try needs no
    // check afterwards.
    for (int d = 6; d <= 9; ++d) {
        std::snprintf(b, sizeof b, "%.*g", d, v);
        if (std::strtof(b, nullptr) == v) break;
    }
    std::string s = b;
    // The bare point keeps a whole number recognisable as a real: 3 is written as "3.".
    if (s.find_first_of(".eE") == std::string::npos) s += ".";
    return s;
}

std::string shortest(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char b[64];
    // The same search for doubles, where 17 digits are enough for any value: 0.1 + 0.2 needs them
    // all and gives 0.30000000000000004.
    for (int d = 15; d <= 17; ++d) {
        std::snprintf(b, sizeof b, "%.*g", d, v);
        if (std::strtod(b, nullptr) == v) break;
    }
    std::string s = b;
    if (s.find_first_of(".eE") == std::string::npos) s += ".";
    return s;
}

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
}  // namespace

// Prints every element of every item, in the order they were added and in a form that read
// accepts, so the output can serve as input again.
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
                    // pad_to matters here for cutting a text that is longer than the declared
                    // width; the blanks it may add are stripped again by quote.
                    out << quote(it->width > 0 ? pad_to(str, it->width) : str);
                    break;
                }
            }
        }
        out << ",\n";
    }
    out << " /\n";
}

bool Namelist::write_file(const std::string& filename) const {
    std::ofstream o(filename, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!o) return false;
    write(o);
    // Flushed before the test, so an error that only shows when the buffer is written out, such as
    // a full disk, is still reported.
    o.flush();
    return static_cast<bool>(o);
}

// Loads the whole file and ignores case. A file that cannot be opened gives the same answer as one
// without the text.
bool file_contains(const std::string& filename, const std::string& text) {
    std::ifstream in(filename, std::ios::binary);
    if (!in) return false;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return lower(all).find(lower(text)) != std::string::npos;
}

// ==========================================================================================
// Records
namespace {
template <class T>
void put(std::vector<uint8_t>& b, T v) {
    // The bytes go in as they lie in memory with no swapping, which is why the file insists on a
    // little-endian host.
    uint8_t tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    b.insert(b.end(), tmp, tmp + sizeof(T));
}
}  // namespace

// Each call appends to the buffer and returns the record, so the fields of one record can be
// chained. There is no padding between fields, and a reader must take them in the same order and
// sizes.
Record& Record::i4(int32_t v) { put(buf_, v); return *this; }
Record& Record::i2(int16_t v) { put(buf_, v); return *this; }
Record& Record::i8(int64_t v) { put(buf_, v); return *this; }
Record& Record::r4(float v) { put(buf_, v); return *this; }
Record& Record::r8(double v) { put(buf_, v); return *this; }
// A logical takes four bytes, holding 1 or 0, not the single byte of a C++ bool.
Record& Record::l4(bool v) { put(buf_, static_cast<int32_t>(v ? 1 : 0)); return *this; }
Record& Record::str(const std::string& s, std::size_t width) {
    std::string t = pad_to(s, width);
    buf_.insert(buf_.end(), t.begin(), t.end());
    return *this;
}
Record& Record::bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), c, c + n);
    return *this;
}
Record& Record::i4s(const int32_t* p, std::size_t n) { return bytes(p, n * 4); }
Record& Record::r4s(const float* p, std::size_t n) { return bytes(p, n * 4); }

// A writer destroyed while still open (an error stop unwinding past it) only lets the file
// go: a destructor must not throw, and a failure on that path would hide the error already on
// its way. A close failure is reported by an explicit close().
RecordWriter::~RecordWriter() {
    if (f_) std::fclose(f_);
}

// Appending leaves existing records in place and adds behind them; otherwise the file is emptied.
// A file still open is closed first, and that close can throw.
bool RecordWriter::open(const std::string& name, bool append) {
    close();
    name_ = name;
    f_ = std::fopen(name.c_str(), append ? "ab" : "wb");
    return f_ != nullptr;
}

void RecordWriter::write(const Record& r) { write(r.data().data(), r.size()); }

void RecordWriter::write(const void* p, std::size_t n) {
    if (!f_) input_error(name_, 0, "record written to a file that is not open");
    // The length goes into a signed 32-bit marker, which cannot hold more.
    if (n > static_cast<std::size_t>(INT32_MAX)) input_error(name_, 0, "record longer than 2147483647 bytes");
    int32_t len = static_cast<int32_t>(n);
    // Each record is framed by its length in front and behind, as Fortran unformatted sequential
    // files are: 12 bytes of data take 20 in the file, and an empty record is just two zero
    // markers. Once one write fails the rest are skipped.
    bool ok = std::fwrite(&len, 4, 1, f_) == 1;
    if (n) ok = ok && std::fwrite(p, 1, n, f_) == n;
    ok = ok && std::fwrite(&len, 4, 1, f_) == 1;
    if (!ok) input_error(name_, 0, "writing a record failed (" + std::string(std::strerror(errno)) + ")");
}

void RecordWriter::close() {
    if (f_) {
        bool ok = std::fclose(f_) == 0;
        // Cleared before the error is thrown, so the destructor does not close the same handle a
        // second time.
        f_ = nullptr;
        if (!ok) input_error(name_, 0, "closing the file failed (" + std::string(std::strerror(errno)) + ")");
    }
}

bool RecordReader::open(const std::string& name) {
    close();
    name_ = name;
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return false;  // opens, but holds no records
    in_.open(name, std::ios::in | std::ios::binary);
    if (!in_.is_open()) return false;
    // The size is measured once here so that next can compare a length marker with what the file
    // really holds.
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::streamoff>(in_.tellg());
    in_.seekg(0);
    return true;
}

// Loads one record and leaves the read position at its start; fields of the previous record that
// were not read are dropped. False means a proper end, exactly at a record boundary, or no open
// file, while any damaged record stops the run.
bool RecordReader::next() {
    rec_.clear();
    pos_ = 0;
    if (!in_.is_open()) return false;
    int32_t len = 0;
    in_.read(reinterpret_cast<char*>(&len), 4);
    std::streamsize got = in_.gcount();
    if (got == 0) return false;
    ++recno_;
    std::string r = "record " + std::to_string(recno_);
    if (got < 4) input_error(name_, 0, r + " is truncated (incomplete length marker)");
    if (len < 0) input_error(name_, 0, r + " has a negative length marker");
    std::streamoff here = static_cast<std::streamoff>(in_.tellg());
    // Tested before the buffer is sized, so a damaged marker cannot ask for up to 2 GB. In a
    // 100-byte file whose first marker says 200, 4 + 200 + 4 exceeds 100, and the message reports
    // 92 bytes present.
    if (here + len + 4 > size_)
        input_error(name_, 0, r + " is truncated (" + std::to_string(len) + " bytes announced, " +
                                  std::to_string(std::max<std::streamoff>(0, size_ - here - 4)) +
                                  " present)");
    rec_.resize(static_cast<std::size_t>(len));
    if (len) in_.read(reinterpret_cast<char*>(rec_.data()), len);
    int32_t tail = -1;
    in_.read(reinterpret_cast<char*>(&tail), 4);
    if (!in_ || in_.gcount() != 4) input_error(name_, 0, r + " is truncated (trailing length marker missing)");
    // The two markers must agree; a difference means the record boundaries are lost, and nothing
    // after this point could be read correctly.
    if (tail != len)
        input_error(name_, 0, r + ": length markers differ (" + std::to_string(len) + " and " +
                                  std::to_string(tail) + ")");
    return true;
}

// pos_ moves only after this check has passed, so it stays within the record and the unsigned
// difference cannot wrap around.
void RecordReader::need(std::size_t n) {
    if (rec_.size() - pos_ < n)
        input_error(name_, 0, "record " + std::to_string(recno_) + " is too short: " + std::to_string(n) +
                                  " more bytes wanted at byte " + std::to_string(pos_) + " of " +
                                  std::to_string(rec_.size()));
}

namespace {
template <class T>
T take(const std::vector<uint8_t>& b, std::size_t& pos) {
    // Fields follow each other without padding and may start at any byte, so the value is copied
    // out, not read through a cast pointer. The caller has to run need first.
    T v;
    std::memcpy(&v, b.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}
}  // namespace

int32_t RecordReader::i4() { need(4); return take<int32_t>(rec_, pos_); }
int16_t RecordReader::i2() { need(2); return take<int16_t>(rec_, pos_); }
int64_t RecordReader::i8() { need(8); return take<int64_t>(rec_, pos_); }
float RecordReader::r4() { need(4); return take<float>(rec_, pos_); }
double RecordReader::r8() { need(8); return take<double>(rec_, pos_); }
// Returns the full width including trailing blanks; a caller that compares names has to trim them.
std::string RecordReader::str(std::size_t width) {
    need(width);
    std::string s(reinterpret_cast<const char*>(rec_.data() + pos_), width);
    pos_ += width;
    return s;
}

void RecordReader::close() {
    if (in_.is_open()) in_.close();
    in_.clear();
    rec_.clear();
    pos_ = 0;
    recno_ = 0;
    size_ = 0;
}

DirectFile::~DirectFile() {
    if (f_) std::fclose(f_);
}

// Without `replace` an existing file is opened with its contents kept, and one that cannot be
// opened that way is created. With it the file starts empty. Positions follow from reclen alone,
// so a file must be reopened with the record length it was written with.
bool DirectFile::open(const std::string& name, std::size_t reclen, bool replace) {
    close();
    name_ = name;
    reclen_ = reclen;
    if (!replace) f_ = std::fopen(name.c_str(), "r+b");
    if (!f_) f_ = std::fopen(name.c_str(), "w+b");
    return f_ != nullptr;
}

void DirectFile::write(long recno, const Record& r) {
    if (!f_) input_error(name_, 0, "record written to a file that is not open");
    if (recno < 1) input_error(name_, 0, "record number " + std::to_string(recno) + " is below 1");
    if (r.size() > reclen_)
        input_error(name_, 0, "record " + std::to_string(recno) + " of " + std::to_string(r.size()) +
                                  " bytes exceeds the record length " + std::to_string(reclen_));
    // The record, then zero bytes up to the record length (no buffer per record).
    static const uint8_t zeros[256] = {};
    // Records are numbered from 1: with a length of 100, record 3 begins at byte 200. They can be
    // written in any order or written over.
    bool ok = std::fseek(f_, static_cast<long>((recno - 1) * static_cast<long>(reclen_)), SEEK_SET) == 0;
    ok = ok && (r.size() == 0 || std::fwrite(r.data().data(), 1, r.size(), f_) == r.size());
    // Fills the rest of the record from the small block: 300 missing bytes go out as 256 and then
    // 44. Each record thus replaces its slot completely, with nothing left over from an earlier,
    // longer one.
    for (std::size_t left = reclen_ - r.size(); ok && left > 0;) {
        const std::size_t k = std::min(left, sizeof zeros);
        ok = std::fwrite(zeros, 1, k, f_) == k;
        left -= k;
    }
    if (!ok) input_error(name_, 0, "writing record " + std::to_string(recno) + " failed");
}

bool DirectFile::read(long recno, std::vector<uint8_t>& out) {
    if (!f_ || recno < 1) return false;
    // Sized to the full record even when the read then fails, so the contents count only after a
    // true result. A record that lies wholly or partly beyond the end of the file gives false.
    out.assign(reclen_, 0);
    // Besides finding the record, the seek is what C requires between a write and a read on the
    // same stream.
    if (std::fseek(f_, static_cast<long>((recno - 1) * static_cast<long>(reclen_)), SEEK_SET) != 0) return false;
    return std::fread(out.data(), 1, reclen_, f_) == reclen_;
}

void DirectFile::close() {
    if (f_) {
        bool ok = std::fclose(f_) == 0;
        // Cleared first for the same reason as in RecordWriter::close: the throw below must leave
        // no handle for the destructor to close again.
        f_ = nullptr;
        if (!ok) input_error(name_, 0, "closing the file failed");
    }
}

}  // namespace zx
