/*
 * Reads values from text lines into typed targets, either by column through a parsed layout or as
 * a free list of separated tokens. TextFile supplies the lines and counts them, so that messages
 * can name the place. A layout string is parsed once into a flat descriptor list, which the fixed
 * reads walk while cutting fields; the list reads instead take characters through a Source. Both
 * paths turn each target into a Slot and pass numbers to store for conversion. Reads from a file
 * move the shared TextFile forward, so calls must follow the order of the lines.
 */
#include "shared/textread.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "shared/errors.hpp"
#include "shared/textformat.hpp"
#include "shared/textscan.hpp"

namespace zx {

using namespace textscan;

// ==========================================================================================
// TextFile
TextFile::TextFile(const std::string& name) { open(name); }

bool TextFile::open(const std::string& name) {
    // Closing first also clears old error flags, so one object can open several files in turn.
    close();
    name_ = name;
    line_no_ = 0;
    // A directory opens like a file on this system but cannot be read: not a text file.
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return false;
    // Binary mode leaves line ends as they are in the file; getline removes the '\r' itself.
    in_.open(name, std::ios::in | std::ios::binary);
    return in_.is_open();
}

void TextFile::close() {
    if (in_.is_open()) in_.close();
    in_.clear();
    line_no_ = 0;
}

bool TextFile::eof() {
    if (!in_.is_open()) return true;
    // Peeking finds the end before a read fails, so a final newline does not announce one more
    // empty line.
    return in_.peek() == std::char_traits<char>::eof();
}

bool TextFile::getline(std::string& line) {
    if (!in_.is_open()) return false;
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++line_no_;
    return true;
}

std::string TextFile::need_line(const std::string& what) {
    std::string l;
    // A failed read does not advance line_no_, so the missing line is the next number.
    if (!getline(l)) input_error(name_, line_no_ + 1, "end of file while reading " + what);
    return l;
}

void TextFile::rewind() {
    // The flags must be cleared before the seek, because seekg does nothing on a stream whose fail
    // bit is set.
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

namespace {

// Pairs the target's address with the Kind that tells store how to cast it back. Width 0 makes
// store keep text at the length read.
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

// Lines are appended to buf and stay there for the life of the source. What is left of the last
// line goes away with it, so the next read starts on a fresh line.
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
    explicit StringSource(const std::string& s) {
        buf = s;
        // The newline acts as a blank and ends the last token; after it, peek reports the end
        // because pull has nothing to add.
        buf += '\n';
    }
    bool pull() override { return false; }
};

}  // namespace

// ==========================================================================================
// Fixed-layout reads
namespace {
// Recursive parser with one cursor, i, shared by all nesting levels. Repeat counts are expanded
// while parsing, so the readers need no notion of groups.
struct FormatParser {
    const std::string& f;
    std::size_t i = 0;
    std::vector<FortranFormat::Desc> out;
    std::size_t revert = 0;

    [[noreturn]] void bad(const std::string& why) const {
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
        // -1 marks an absent number, which callers must tell apart from a written 0.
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
                // The group is parsed once and copied rep times; a top-level group also records
                // where its first copy starts. For "(i5,2(f4.1,1x))" the result has five
                // descriptors and revert is 1. A later top-level group overwrites revert, a nested
                // one does not touch it.
                std::size_t at = d.size();
                list(g, false);
                for (int r = 0; r < (rep < 0 ? 1 : rep); ++r) d.insert(d.end(), g.begin(), g.end());
                if (top) revert = at;
                continue;
            }
            ++i;
            FortranFormat::Desc ds{c, 0, 0};
            switch (c) {
                case 'x':
                    // The count is the width here: "4x" becomes one descriptor of width 4, and the
                    // continue skips the repeat loop below.
                    ds.width = rep < 0 ? 1 : rep;
                    d.push_back(ds);
                    continue;
                case 'i':
                case 'l':
                case 'a': {
                    int w = num();
                    if (w < 0 && c != 'a') bad("field width missing");
                    ds.width = w < 0 ? 0 : w;
                    // The minimum digit count of a form such as "i6.3" is parsed and dropped, as
                    // it has no effect on reading.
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
                    if (c != 'f') ds.kind = 'e';
                    break;
                }
                default: bad(std::string("descriptor '") + c + "' is not supported for reading");
            }
            for (int r = 0; r < (rep < 0 ? 1 : rep); ++r) d.push_back(ds);
        }
    }
};

std::string field_of(const std::string& line, std::size_t pos, std::size_t width) {
    // A field that starts past the end of the line comes out all blank, which a numeric item then
    // reads as 0.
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
    if (p.i != fmt.size()) p.bad("text after the closing ')'");
    descs_ = std::move(p.out);
    // Without a top-level group this stays 0 and the whole layout starts again.
    revert_ = p.revert;
}

namespace {
// Reads items from one line, starting at descriptor `d0`; returns the number of items read.
std::size_t read_fields(const std::vector<FortranFormat::Desc>& descs, std::size_t d0,
                        const std::string& line, const std::vector<FTarget>& items, std::size_t k0,
                        const std::string& file, int line_no, const std::string& what) {
    // pos is the zero-based column and k the next item. Skips move pos alone; the walk stops at
    // the first data field once the items are used up.
    std::size_t pos = 0, k = k0;
    for (std::size_t d = d0; d < descs.size(); ++d) {
        const auto& ds = descs[d];
        if (ds.kind == 'x') {
            pos += static_cast<std::size_t>(ds.width);
            continue;
        }
        if (k >= items.size()) break;
        Slot s = slot_of(items[k]);
        std::string fld;
        if (ds.kind == 'a' && ds.width == 0) {
            fld = pos < line.size() ? line.substr(pos) : std::string();
            // The maximum keeps pos in place when earlier skips already went past the end of a
            // short line.
            pos = std::max(pos, line.size());
        } else {
            fld = field_of(line, pos, static_cast<std::size_t>(ds.width));
            pos += static_cast<std::size_t>(ds.width);
        }
        // pos already stands behind the field, so the start is found by going back its length: for
        // "(4x,i8)" pos is 12 and the text says columns 5-12.
        std::string where = what + " (item " + std::to_string(k + 1) + ", columns " +
                            std::to_string(pos - fld.size() + 1) + "-" + std::to_string(pos) + ")";
        if (ds.kind == 'a') {
            if (s.kind != Kind::S) input_error(file, line_no, "text field for the number " + where);
            *static_cast<std::string*>(s.p) = fld;
        } else {
            if (s.kind == Kind::S) input_error(file, line_no, "number field for the text " + where);
            // Blanks are dropped anywhere in the field, so "1 2" reads as 12. A blank logical
            // field also becomes "0", which parse_bool rejects.
            std::string t;
            for (char c : fld)
                if (!is_blank(c)) t += c;
            if (t.empty()) t = "0";  // an all-blank numeric field is zero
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
    // Items are stored as they are read, so those before a failure have already changed when the
    // error is raised.
    std::size_t n = read_fields(descs_, 0, line, items, 0, file, line_no, what);
    if (n < items.size())
        input_error(file, line_no, "the line layout holds fewer fields than the items of " + what);
}

void FortranFormat::read(TextFile& f, const std::vector<FTarget>& items, const std::string& what) const {
    std::string line = f.need_line(what);
    std::size_t k = read_fields(descs_, 0, line, items, 0, f.name(), f.line_no(), what);
    bool any_data = false;
    // If the part that repeats holds nothing but skips, each further pass would use up a line
    // without reading an item; this is checked before the loop takes another line.
    for (std::size_t d = revert_; d < descs_.size(); ++d) any_data |= descs_[d].kind != 'x';
    // More items than fields: the layout starts again on the next line, as the runtime does.
    while (k < items.size()) {
        if (!any_data) input_error(f.name(), f.line_no(), "the line layout holds no field for " + what);
        line = f.need_line(what);
        // With "(i5,2(f4.1))" and five items, the first line fills three and the second resumes at
        // the group and fills the other two.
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
            // The first comma after a value merely closes it; another one skips an item. In "1,,3"
            // the 3 therefore goes to the third item. Blanks leave pending alone, so "1 , 2" has
            // one separator.
            if (pending) pending = false;
            else ++k;  // null value: the item keeps its value
            continue;
        }
        if (c == '/') return 0;
        Value v;
        if (!read_value(s, v, false)) {
            bad_tok = "unterminated quoted text";
            bad_item = k;
            return 2;
        }
        // "3*0" fills three items and "2*" leaves two unchanged; repeats beyond the last item are
        // dropped.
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

bool read_list_string(const std::string& str, const std::vector<FTarget>& items) {
    StringSource s(str);
    std::string tok;
    std::size_t item = 0;
    // A "/" counts as success even with items left over, and items stored before a failure keep
    // their new values.
    return list_scan(s, items, tok, item) == 0;
}

}  // namespace zx
