// Namelist groups: reading and writing "&group name = value, ... /".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "shared/textread.hpp"

namespace zx {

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
    Namelist& add_item(Item* it) {
        items_.push_back(it);
        return *this;
    }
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

}  // namespace zx
