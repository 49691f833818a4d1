// Fortran-compatible text and record I/O shared by every reader and writer of the model:
// namelist groups (read and write), fixed-layout line reads with edit descriptors, list-directed
// reads, free-format output lines, file-name stamps, sequential record files with 4-byte
// little-endian length markers, and fixed-length direct-access records.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace zx {

// ------------------------------------------------------------------------------------------
// Free-format output: a line that begins with one blank, then its items separated by blanks.
// Texts stand as they are; integers in decimal; float with 7 and double with 15 significant
// digits, a whole number with ".0" so that it still reads as a real ("50.0", "1.5e-05");
// logicals T and F.
std::string fmt_item(const std::string& s);
std::string fmt_item(const char* s);
std::string fmt_item(int v);
std::string fmt_item(long v);
std::string fmt_item(long long v);
std::string fmt_item(unsigned v);
std::string fmt_item(unsigned long v);
std::string fmt_item(float v);
std::string fmt_item(double v);
std::string fmt_item(bool v);  // "T" / "F"

template <class... A>
std::string free_line(const A&... a) {
    std::string s;
    ((s += " ", s += fmt_item(a)), ...);
    return s;
}
void say_line(const std::string& line);  // the line as it stands, plus newline, to stdout
// Writes free_line(a...) and a newline to standard output.
template <class... A>
void say(const A&... a) {
    say_line(free_line(a...));
}

// Zero-padded stamps "(i8.8)", "(i6.6)", "(i3.3)". A value too wide for the field gives
// asterisks as the Fortran runtime would; with as many digits as the width, a negative value
// (whose sign needs a place of its own) is always too wide.
std::string stamp_i(long v, int width);
inline std::string i8_8(long v) { return stamp_i(v, 8); }
inline std::string i6_6(long v) { return stamp_i(v, 6); }
inline std::string i3_3(long v) { return stamp_i(v, 3); }

// Removes trailing blanks (Fortran trim); left-pads/right-pads to a width (blank-padded text).
std::string rtrim(const std::string& s);
std::string pad_to(const std::string& s, std::size_t width);  // cut or blank-pad on the right
std::string lower(const std::string& s);

// ------------------------------------------------------------------------------------------
// A text file read line by line, with the line number kept for messages.
class TextFile {
public:
    TextFile() = default;
    explicit TextFile(const std::string& name);
    bool open(const std::string& name);  // false when it cannot be opened
    bool is_open() const { return in_.is_open(); }
    void close();
    const std::string& name() const { return name_; }
    int line_no() const { return line_no_; }  // number of the last line read (0 before any)
    bool eof();

    // Next line without its end-of-line characters ("\r\n" or "\n"); false at end of file.
    bool getline(std::string& line);
    // Next line; at end of file an input error naming the file and the line and `what`.
    std::string need_line(const std::string& what);
    // Back to the beginning of the file (line number 0).
    void rewind();
    // Position for namelist reads and rewinds: the stream itself.
    std::istream& stream() { return in_; }
    void set_line_no(int n) { line_no_ = n; }

private:
    std::ifstream in_;
    std::string name_;
    int line_no_ = 0;
};

// Skips n lines of a text file whatever they hold; end of file inside is an input error.
void skplin(int n, TextFile& f);

// ------------------------------------------------------------------------------------------
// Fixed-layout reads with Fortran edit descriptors: "(4x,i8,1x,i6)", "(f18.1)", "(a40)",
// "(e10.3)", repeat counts "3f10.2", "2x", groups "2(6x,a255)", "l" logicals ("t10" is not
// needed). Blank handling as the Fortran default (BN): blanks inside a numeric field are
// ignored, an all-blank field is 0. A field without a decimal point takes its last d digits
// as decimals. A line shorter than the format is blank-padded. A value that cannot be read
// is an input error naming file, line and item.
using FTarget = std::variant<int*, long*, float*, double*, std::string*, int16_t*, bool*>;

class FortranFormat {
public:
    explicit FortranFormat(const std::string& fmt);
    // Reads the items from one line; `what` names the items for messages. A text field of
    // width w gives exactly w characters (blank-padded); "a" without a width gives the rest of
    // the line. Items beyond the fields of the layout are an input error.
    void read(const std::string& line, const std::vector<FTarget>& items, const std::string& file,
              int line_no, const std::string& what) const;
    // Reads the next line of f; when items remain after the last field, the layout starts
    // again (from its last top-level group) on the following line, as the runtime does.
    void read(TextFile& f, const std::vector<FTarget>& items, const std::string& what) const;

    struct Desc {
        char kind;  // 'i', 'f', 'e', 'a', 'x', 'l'
        int width;  // 0 for 'a' without a width: the whole remaining line / target width
        int decimals;
    };
    const std::vector<Desc>& descs() const { return descs_; }

private:
    std::vector<Desc> descs_;
    std::size_t revert_ = 0;  // where the layout starts again when items remain (next line)
};

// List-directed read of the next line(s): values separated by blanks or commas, strings in
// quotes or bare, "r*v" repeats, "/" ends the list early (the rest keep their values).
// Takes further lines until all items are read, as the Fortran runtime does. End of file or
// a value that cannot be converted is an input error naming the file, line and `what`.
void read_list(TextFile& f, const std::vector<FTarget>& items, const std::string& what);
// Same from a string (one record); returns false on a conversion error or too few values.
bool read_list_string(const std::string& s, const std::vector<FTarget>& items);

// ------------------------------------------------------------------------------------------
// Namelist groups: "&group name = value, ... /". Names without regard to case, items in any
// order, items left out keep their values, "!" comments, strings in either quote, lists with
// "r*v" repeat counts and null values (",,"), array elements "name(3) = v".
class Namelist {
public:
    explicit Namelist(std::string group);

    Namelist& add(const std::string& name, int& v);
    Namelist& add(const std::string& name, int16_t& v);
    Namelist& add(const std::string& name, long& v);
    Namelist& add(const std::string& name, float& v);
    Namelist& add(const std::string& name, double& v);
    Namelist& add(const std::string& name, bool& v);
    // Strings are written blank-trimmed; `width` cuts/pads as a CHARACTER(len=width) would.
    Namelist& add(const std::string& name, std::string& v, int width = 0);
    // Arrays: n elements starting at p (index base 1 in the file: "name(1)").
    Namelist& add(const std::string& name, int* p, int n);
    Namelist& add(const std::string& name, float* p, int n);
    Namelist& add(const std::string& name, double* p, int n);
    Namelist& add(const std::string& name, std::string* p, int n, int width = 0);

    // Reads the next group of this name from the stream's current position (other groups
    // before it are passed over). The stream is left just after the group's "/" (and after
    // the rest of that line when only blanks or a comment follow), so the next read goes on
    // from there.
    // Returns 0 when read without error; -1 at end of file before the group; a positive value
    // for an unknown item or a value that cannot be converted (error() then names the item).
    int read(std::istream& in);
    // The same, keeping the file's line number up to date for later messages.
    int read(TextFile& f);
    const std::string& error() const { return error_; }
    // The error alone, without the file and line that a read from a TextFile puts before it,
    // and that line (0 when the read came from a plain stream or succeeded).
    const std::string& message() const { return message_; }
    int error_line() const { return error_line_; }

    // Writes the group with all its items: "&GROUP", one " NAME = value," line per item, " /".
    // Reals are written with the fewest digits that read back to the same value, texts
    // between apostrophes (an apostrophe inside doubled), so the file reads back as input.
    void write(std::ostream& out) const;
    // Writes to a file (replacing it); false when it cannot be opened.
    bool write_file(const std::string& filename) const;

    const std::string& group() const { return group_; }

    struct Item;  // defined in the source

private:
    std::string group_;
    std::vector<Item*> items_;
    std::string error_;
    std::string message_;
    int error_line_ = 0;
    int lines_ = 0;  // line ends passed by the last read

public:
    ~Namelist();
    Namelist(const Namelist&) = delete;
    Namelist& operator=(const Namelist&) = delete;
};

// Does the file hold the text (case-insensitive)? Used to tell a namelist file from an older
// fixed layout ("&command" present or not).
bool file_contains(const std::string& filename, const std::string& text);

// ------------------------------------------------------------------------------------------
// Sequential unformatted record files: every record preceded and followed by its length in
// bytes as a 4-byte little-endian integer. Numbers little-endian, reals 4-byte IEEE unless the
// caller puts 8-byte ones; text blank-padded to its declared width.
class Record {
public:
    Record& i4(int32_t v);
    Record& i2(int16_t v);
    Record& i8(int64_t v);
    Record& r4(float v);
    Record& r8(double v);
    Record& l4(bool v);  // Fortran logical, 4 bytes
    Record& str(const std::string& s, std::size_t width);  // blank-padded or cut
    Record& bytes(const void* p, std::size_t n);
    Record& i4s(const int32_t* p, std::size_t n);
    Record& r4s(const float* p, std::size_t n);
    const std::vector<uint8_t>& data() const { return buf_; }
    std::size_t size() const { return buf_.size(); }
    void clear() { buf_.clear(); }

private:
    std::vector<uint8_t> buf_;
};

class RecordWriter {
public:
    RecordWriter() = default;
    ~RecordWriter();
    // Creates (replaces) or, with append = true, appends to the file; false on failure.
    bool open(const std::string& name, bool append = false);
    bool is_open() const { return f_ != nullptr; }
    void write(const Record& r);
    void write(const void* p, std::size_t n);
    void close();
    const std::string& name() const { return name_; }

private:
    std::FILE* f_ = nullptr;
    std::string name_;
};

// Reads records back; the cursor helpers take values in order from the last record read.
class RecordReader {
public:
    bool open(const std::string& name);
    // Next record into `rec`; false at a clean end of file. A truncated record or mismatched
    // length markers throw an input error naming the file and the record number.
    bool next();
    const std::vector<uint8_t>& record() const { return rec_; }
    int record_no() const { return recno_; }
    std::size_t remaining() const { return rec_.size() - pos_; }
    int32_t i4();
    int16_t i2();
    int64_t i8();
    float r4();
    double r8();
    std::string str(std::size_t width);
    void close();

private:
    void need(std::size_t n);
    std::ifstream in_;
    std::string name_;
    std::vector<uint8_t> rec_;
    std::size_t pos_ = 0;
    int recno_ = 0;
    std::streamoff size_ = 0;
};

// Fixed-length direct-access records without length markers (record numbers from 1).
class DirectFile {
public:
    ~DirectFile();
    bool open(const std::string& name, std::size_t reclen, bool replace = true);
    void write(long recno, const Record& r);  // pads a short record with zero bytes
    bool read(long recno, std::vector<uint8_t>& out);
    void close();

private:
    std::FILE* f_ = nullptr;
    std::size_t reclen_ = 0;
    std::string name_;
};

}  // namespace zx
