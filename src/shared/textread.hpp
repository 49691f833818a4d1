// Text input: files read line by line, fixed-layout reads with Fortran edit descriptors and
// list-directed reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace zx {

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

}  // namespace zx
