// The Fortran-compatible text and record layer: namelist groups, fixed layouts, list-directed
// reads, line skipping, record files and direct-access records.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "testutil.hpp"

using namespace zx;

namespace {

// Runs f and returns the text of the StopRun it throws ("" when none is thrown).
template <class F>
std::string stop_text_of(F&& f) {
    // Another exception type is not caught here and fails the test by itself. The empty result of
    // a run that did not stop makes the callers' searches for a message part fail too, so a
    // missing stop does not pass unnoticed.
    try {
        f();
    } catch (const StopRun& s) {
        EXPECT_EQ(s.status, 1);
        return s.text();
    }
    return "";
}

// One variable for each kind of item, with start values that tell an untouched item from one that
// was read. The namelist writes straight into these members, so a Cmd has to stay in place for as
// long as the Namelist bound to it is used.
struct Cmd {
    int ldirect = 0, ibdate = 0;
    float ctl = -5.0f;
    double dd = 0.0;
    bool flag = false;
    int16_t zkind = 1;
    long big = 0;
    std::string path = "default";
    // Bound with a length of 10, so a read pads it with blanks to 10 characters; path and names
    // are bound without a length and keep the length of the text read.
    std::string comment;
    int lage[5] = {0, 0, 0, 0, 0};
    float heights[4] = {-1, -1, -1, -1};
    std::string names[3];
    // Two item names differ from their members: path is read as ohfields_path and heights as
    // outheights. The counts given with the arrays are the limits for subscripts and repeat
    // counts, so lage(6) and 6*1 are errors for the five elements of lage.
    void bind(Namelist& nl) {
        nl.add("ldirect", ldirect)
            .add("ibdate", ibdate)
            .add("ctl", ctl)
            .add("dd", dd)
            .add("flag", flag)
            .add("zkind", zkind)
            .add("big", big)
            .add("ohfields_path", path)
            .add("comment", comment, 10)
            .add("lage", lage, 5)
            .add("outheights", heights, 4)
            .add("names", names, 3);
    }
};

}  // namespace

// Status 0 is a group read to its end and -1 means that the file ended before the group was found.
// A positive status is a failure inside the group; it is compared by its sign, together with a
// part of the error text.
TEST(Namelist, ReadsGroupsInTheirFortranForms) {
    struct Case {
        const char* text;
        int status;
        const char* error_has;  // part of error() for a failing read
        // A plain function pointer, so the checks capture nothing and see the result through their
        // argument. It is null where the values after the read do not matter.
        void (*check)(const Cmd&);
    };
    const Case cases[] = {
        {"&COMMAND\n ldirect=1, ibdate=20000101,\n /\n", 0, "",
         [](const Cmd& c) {
             EXPECT_EQ(c.ldirect, 1);
             EXPECT_EQ(c.ibdate, 20000101);
             EXPECT_EQ(c.ctl, -5.0f);  // left out: keeps its value
             EXPECT_EQ(c.path, "default");
         }},
        // case-insensitive group and item names, items in any order, several per line
        {"  &command  IBDATE = 19991231  LDirect=-1 /", 0, "",
         [](const Cmd& c) {
             EXPECT_EQ(c.ldirect, -1);
             EXPECT_EQ(c.ibdate, 19991231);
         }},
        // comments, both quotes, doubled quote inside, real forms, logicals, 2-byte and long
        {"! leading comment\n&command ! group\n ohfields_path = \"../oh/\", ! where\n"
         " comment='it''s', ctl = -5.E-1, dd=1.5d2, flag=.true., zkind=2, big=3000000000\n/\n",
         0, "",
         [](const Cmd& c) {
             EXPECT_EQ(c.path, "../oh/");
             // The doubled quote counts as one character, which gives the four characters of it's
             // and six blanks up to the bound length of 10.
             EXPECT_EQ(c.comment, "it's      ");  // CHARACTER(10)
             EXPECT_FLOAT_EQ(c.ctl, -0.5f);
             EXPECT_DOUBLE_EQ(c.dd, 150.0);
             EXPECT_TRUE(c.flag);
             EXPECT_EQ(c.zkind, 2);
             // Beyond the 4-byte limit of 2147483647, so the value must not pass through an int on
             // its way.
             EXPECT_EQ(c.big, 3000000000L);
         }},
        // lists: repeat counts, null values, subscripts, a list spread over lines
        {"&command lage = 2*7, , 9 outheights(3)=300. names = 'a',\n 'b' /", 0, "",
         [](const Cmd& c) {
             // The list 2*7, , 9 fills elements 1 and 2 with 7, passes over element 3 and puts 9
             // into element 4; element 5 is not reached.
             EXPECT_EQ(c.lage[0], 7);
             EXPECT_EQ(c.lage[1], 7);
             EXPECT_EQ(c.lage[2], 0);  // null value keeps the old value
             EXPECT_EQ(c.lage[3], 9);
             EXPECT_EQ(c.lage[4], 0);
             EXPECT_EQ(c.heights[0], -1.0f);
             // Subscripts in the text count from 1, so outheights(3) lands in heights[2] and the
             // elements before it stay at -1.
             EXPECT_EQ(c.heights[2], 300.0f);
             EXPECT_EQ(c.names[0], "a");
             EXPECT_EQ(c.names[1], "b");
         }},
        {"&command outheights = 100., 500., 1000. /", 0, "",
         [](const Cmd& c) {
             // Fewer values than elements are no error; the fourth element keeps its start value.
             EXPECT_EQ(c.heights[2], 1000.0f);
             EXPECT_EQ(c.heights[3], -1.0f);
         }},
        // another group before ours is passed over; the old "&end" also closes a group
        {"Don't edit: made by hand\n&other x=1 /\n&command ldirect=1\n&end\n", 0, "",
         [](const Cmd& c) { EXPECT_EQ(c.ldirect, 1); }},
        {"", -1, "end of file", nullptr},
        {"&other ldirect=1 /\n", -1, "end of file", nullptr},
        // an unknown item: items before it are kept
        {"&command ldirect=1, lsynctme=900 /", 1, "lsynctme",
         [](const Cmd& c) { EXPECT_EQ(c.ldirect, 1); }},
        {"&command ldirect=x1 /", 2, "ldirect", nullptr},
        {"&command ldirect=1.5 /", 2, "ldirect", nullptr},
        {"&command ctl=abc /", 2, "ctl", nullptr},
        {"&command ldirect='1' /", 2, "ldirect", nullptr},
        {"&command flag=maybe /", 2, "flag", nullptr},
        {"&command zkind=40000 /", 2, "zkind", nullptr},
        {"&command ldirect=1, 2 /", 2, "ldirect", nullptr},
        {"&command lage = 6*1 /", 2, "lage", nullptr},
        {"&command lage(6) = 1 /", 2, "lage", nullptr},
        {"&command ldirect 1 /", 2, "ldirect", nullptr},
        {"&command ldirect=1\n", 2, "end of file", nullptr},
        {"&command ohfields_path='abc /\n", 2, "ohfields_path", nullptr},
    };
    // Each case gets a new Cmd and a new Namelist, so a value left over from one case cannot make
    // the next one pass.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.text);
        Cmd c;
        Namelist nl("command");
        c.bind(nl);
        std::istringstream in(tc.text);
        int st = nl.read(in);
        if (tc.status > 0) {
            EXPECT_GT(st, 0);
            EXPECT_NE(nl.error().find(tc.error_has), std::string::npos) << nl.error();
        } else {
            EXPECT_EQ(st, tc.status) << nl.error();
        }
        // Runs after a failed read as well. That is how the case with the unknown item lsynctme
        // shows that ldirect, given before it, has already been stored.
        if (tc.check) tc.check(c);
    }
}

// The groups share one TextFile, which carries the reading position from one Namelist to the next.
// The second and third RELEASE stand on the same line, so the rest of a line after a closing slash
// must stay available to the next group read.
TEST(Namelist, SuccessiveGroupsOfOneFileAreReadInTurn) {
    zxtest::TempDir d;
    zxtest::write_file(d.file("RELEASES"),
                       "&RELEASES_CTRL\n nspec=1, specnum_rel=24\n /\n"
                       "&RELEASE\n idate1=20000101, z2=100.,\n comment=\"first\"\n /\n"
                       "&RELEASE idate1=20000102 / &RELEASE idate1=20000103, comment='third' /\n"
                       "&RELEASE\n comment='no date'\n /\n");
    TextFile f(d.file("RELEASES"));
    ASSERT_TRUE(f.is_open());
    int nspec = -1, specnum = 0;
    Namelist ctrl("releases_ctrl");
    ctrl.add("nspec", nspec).add("specnum_rel", &specnum, 1);
    ASSERT_EQ(ctrl.read(f), 0) << ctrl.error();
    EXPECT_EQ(nspec, 1);
    EXPECT_EQ(specnum, 24);
    EXPECT_EQ(f.line_no(), 3);

    int idate1 = 0;
    float z2 = 0;
    std::string comment;
    Namelist rel("release");
    rel.add("idate1", idate1).add("z2", z2).add("comment", comment, 40);
    std::vector<int> dates;
    for (;;) {
        // Items left out of a group keep their old value, so the date is reset before each read.
        // The last group has no date and ends the loop with -1; without the reset, 20000103 would
        // still be there and be counted a second time.
        idate1 = -1;
        if (rel.read(f) != 0 || idate1 < 0) break;
        dates.push_back(idate1);
    }
    EXPECT_EQ(dates, (std::vector<int>{20000101, 20000102, 20000103}));
    EXPECT_EQ(z2, 100.0f);  // kept from the group that gave it
    EXPECT_EQ(rtrim(comment), "no date");

    // After a rewind the same groups read again; a line read after a group goes on with the
    // next line.
    f.rewind();
    ASSERT_EQ(ctrl.read(f), 0);
    EXPECT_EQ(f.need_line("next"), "&RELEASE");
    EXPECT_EQ(f.line_no(), 4);
    // Past the last group: end of file.
    f.rewind();
    // The file holds four RELEASE groups. RELEASES_CTRL before them is passed over, as a group
    // name has to match in full and not just in its first letters.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rel.read(f), 0);
    EXPECT_EQ(rel.read(f), -1);
}

// The comparisons are exact, so the writer must give enough digits for each real to come back with
// the same bits. The texts hold the characters that have a meaning in a namelist: both quotes, the
// comma and the slash.
TEST(Namelist, WrittenGroupReadsBackTheSameValues) {
    Cmd a;
    a.ldirect = -1;
    a.ibdate = 20121231;
    a.ctl = 0.1f;  // not exact in binary
    a.dd = 1.0 / 3.0;
    a.flag = true;
    a.zkind = -3;
    a.big = -1234567890123L;
    a.path = "dir with 'quote' and \"double\"/";
    a.comment = "a, b / c";
    a.lage[0] = 3600;
    a.lage[4] = -7;
    a.heights[0] = 1e-30f;
    // The largest finite float. A decimal text rounded up too far would be out of range when it is
    // read back.
    a.heights[1] = 3.4028235e38f;
    a.heights[3] = -0.0f;
    a.names[1] = "two";
    Namelist wa("command");
    a.bind(wa);
    zxtest::TempDir d;
    ASSERT_TRUE(wa.write_file(d.file("COMMAND.namelist")));
    EXPECT_TRUE(file_contains(d.file("COMMAND.namelist"), "&command"));

    Cmd b;
    Namelist rb("command");
    b.bind(rb);
    TextFile f(d.file("COMMAND.namelist"));
    ASSERT_EQ(rb.read(f), 0) << rb.error() << "\n" << zxtest::read_file(d.file("COMMAND.namelist"));
    EXPECT_EQ(b.ldirect, a.ldirect);
    EXPECT_EQ(b.ibdate, a.ibdate);
    EXPECT_EQ(b.ctl, a.ctl);
    EXPECT_EQ(b.dd, a.dd);
    EXPECT_EQ(b.flag, a.flag);
    EXPECT_EQ(b.zkind, a.zkind);
    EXPECT_EQ(b.big, a.big);
    EXPECT_EQ(b.path, a.path);
    // The eight characters written come back with two blanks added, because the item is bound with
    // length 10.
    EXPECT_EQ(b.comment, pad_to(a.comment, 10));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.lage[i], a.lage[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.heights[i], a.heights[i]);
    // The comparison above takes -0 and +0 as equal, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(b.heights[3]));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.names[i], a.names[i]);
    // A file that cannot be created gives false and no error stop, which leaves the decision to
    // the caller.
    EXPECT_FALSE(wa.write_file(d.file("no/such/dir/x")));
}

TEST(FortranFormat, ReadsEachDescriptorAsTheRuntimeDoes) {
    struct Case {
        const char* fmt;
        const char* line;
        double want;  // for numeric cases
    };
    // real fields
    const Case reals[] = {
        {"(f18.1)", "              2500", 250.0},      // implied decimal
        {"(e18.1)", "2500.", 2500.0},                  // a point overrides it
        {"(f10.3)", "        5", 0.005},               // fewer digits than decimals
        {"(f10.2)", "  12345E2", 12345.0},             // implied decimals, then exponent
        {"(e10.3)", " 1.5e-3", 0.0015},
        {"(e10.3)", " 1.5D+2", 150.0},
        {"(f10.2)", " -1.5+2", -150.0},                // exponent without letter
        {"(f8.0)", " 1 2 3 ", 123.0},                  // blanks inside are ignored
        {"(f8.0)", "        ", 0.0},                   // all blank is zero
        {"(f8.0)", "", 0.0},                           // short line is blank-padded
        {"(4x,f11.4)", "XXXX   12.5000 trailing", 12.5},
        {"(45x,f15.3)", "Urban and built-up lands                          1000", 1.0},
        {"(f6.1)", "  1.25extra", 1.25},               // only the field's columns count
    };
    // Each field is read into a float and into a double, both preset to -99 so that a value never
    // stored shows up. With two implied decimals, 12345E2 is 123.45 times 100, that is 12345; the
    // digits 2500 with one implied decimal are 250.
    for (const auto& c : reals) {
        SCOPED_TRACE(std::string(c.fmt) + " [" + c.line + "]");
        float v = -99;
        double w = -99;
        FortranFormat(c.fmt).read(c.line, {&v}, "f", 1, "value");
        FortranFormat(c.fmt).read(c.line, {&w}, "f", 1, "value");
        EXPECT_FLOAT_EQ(v, static_cast<float>(c.want));
        EXPECT_DOUBLE_EQ(w, c.want);
    }
    // integers, texts, skips, repeats and groups
    int a = -1, b = -1;
    FortranFormat("(4x,i8,1x,i6)").read("    20000101 120000", {&a, &b}, "f", 1, "date");
    EXPECT_EQ(a, 20000101);
    EXPECT_EQ(b, 120000);
    // The second field is made of columns 6 to 10. It holds a 1 and a 2 with blanks around them,
    // and since blanks are dropped the two digits join to 12.
    FortranFormat("(i5,i5)").read("  -12 1 2", {&a, &b}, "f", 1, "ints");
    EXPECT_EQ(a, -12);
    EXPECT_EQ(b, 12);
    int16_t s = 0;
    FortranFormat("(i3)").read("  7", {&s}, "f", 1, "kind");
    EXPECT_EQ(s, 7);
    std::string t1, t2, t3;
    FortranFormat("(i8,1x,i6,2(6x,a10))")
        .read("20000101 030000      EN00010103      ON DISC", {&a, &b, &t1, &t2}, "f", 1, "line");
    EXPECT_EQ(a, 20000101);
    EXPECT_EQ(b, 30000);
    EXPECT_EQ(t1, "EN00010103");
    EXPECT_EQ(t2, "ON DISC   ");  // short line: blank-padded field
    // A text item takes the full width of its field: the 9 characters of the name are followed by
    // 7 blanks, also where the line ends early.
    FortranFormat("(4x,a16)").read("    RECEPTOR1", {&t1}, "f", 1, "name");
    EXPECT_EQ(t1, pad_to("RECEPTOR1", 16));
    // Without a width the field is the whole line, its trailing blank included.
    FortranFormat("(a)").read("the whole line ", {&t3}, "f", 1, "text");
    EXPECT_EQ(t3, "the whole line ");
    // One row of a table: a label of eight columns is skipped and 13 fields follow. The field left
    // blank, third in the row, reads as 0 and does not shift the values after it.
    float v[13];
    FortranFormat("(8x,13f8.0)")
        .read("ri      " "     100" "    200." "        " "      1" "     2.5" "       6" "       7"
              "       8" "       9" "      10" "      11" "      12" "      13",
              {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12]},
              "f", 1, "row");
    const float want[13] = {100, 200, 0, 1, 2.5f, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(v[i], want[i]) << i;
    bool l = false;
    // The field is the two characters after the skipped column; the point in front of the T is
    // accepted.
    FortranFormat("(1x,l2)").read(" .T", {&l}, "f", 1, "switch");
    EXPECT_TRUE(l);
}

TEST(FortranFormat, BadFieldsNameTheFileLineAndItem) {
    struct Case {
        const char* fmt;
        const char* line;
        const char* has;
    };
    // The file name, line number and item name are handed in by the caller and must come back in
    // the message, next to the cause given here. In the last case the text is a single string, so
    // there is no next line from which the second item could be filled.
    const Case cases[] = {
        {"(i8)", "  12a   ", "columns 1-8"},
        {"(4x,i5)", "    1.5", "not a valid integer"},
        {"(f10.2)", "   abc", "not a valid real"},
        {"(f10.2)", "  1.0e", "not a valid real"},
        {"(f10.2)", " 1.0.0", "not a valid real"},
        {"(i12)", " 99999999999", "integer"},  // beyond the 4-byte range
        {"(i4)", "12 3 4", "fewer fields"},  // two items, one field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fmt) + " [" + c.line + "]");
        int a = 0, b = 0;
        float x = 0;
        // The type of the variable has to suit the descriptor. Of the layouts above, those for
        // reals contain an f and those for integers do not.
        const bool real = std::string(c.fmt).find('f') != std::string::npos;
        std::string msg = stop_text_of([&] {
            if (std::string(c.has) == "fewer fields")
                FortranFormat(c.fmt).read(c.line, {&a, &b}, "OUTGRID", 17, "numxgrid");
            else if (real)
                FortranFormat(c.fmt).read(c.line, {&x}, "OUTGRID", 17, "numxgrid");
            else
                FortranFormat(c.fmt).read(c.line, {&a}, "OUTGRID", 17, "numxgrid");
        });
        EXPECT_NE(msg.find("OUTGRID"), std::string::npos) << msg;
        EXPECT_NE(msg.find("line 17"), std::string::npos) << msg;
        EXPECT_NE(msg.find("numxgrid"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.has), std::string::npos) << msg;
    }
    // a real field into an integer read from a file, and end of file inside a layout
    zxtest::TempDir d;
    zxtest::write_file(d.file("surfdepo.t"), "x       1 2\n");
    TextFile f(d.file("surfdepo.t"));
    int a[4] = {};
    std::string msg = stop_text_of([&] { FortranFormat("(8x,2i2)").read(f, {&a[0], &a[1], &a[2], &a[3]}, "ri"); });
    EXPECT_NE(msg.find("end of file"), std::string::npos) << msg;
    EXPECT_NE(msg.find("line 2"), std::string::npos) << msg;
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    // an unusable layout is a fault of the program, not of the input
    EXPECT_THROW(FortranFormat("(f10)x"), std::logic_error);
    // No parentheses here and an unknown descriptor letter in the next one. Both are refused while
    // the layout is constructed, before any input is read.
    EXPECT_THROW(FortranFormat("i5"), std::logic_error);
    EXPECT_THROW(FortranFormat("(q5)"), std::logic_error);
}

TEST(FortranFormat, MoreItemsThanFieldsGoOnToTheNextLine) {
    zxtest::TempDir d;
    zxtest::write_file(d.file("t"), "head    1.      2.\n        3.      4.\n");
    TextFile f(d.file("t"));
    float v[4];
    // Two fields for four items: after 1 and 2 the layout starts again from its beginning on the
    // next line, so the eight columns are skipped there too before 3 and 4 are read.
    FortranFormat("(8x,2f8.0)").read(f, {&v[0], &v[1], &v[2], &v[3]}, "table");
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_EQ(f.line_no(), 2);
}

// The reads follow each other down the file, each starting on a new line, so their order must
// match the lines written above.
TEST(ListDirected, ReadsValuesLikeTheRuntime) {
    zxtest::TempDir d;
    zxtest::write_file(d.file("COMMAND"),
                       "1          LDIRECT\n"
                       "20000101 030000\n"
                       "\n"
                       "  3.5e2, 'quoted text', bare_word\n"
                       "2*4 , , 6 / rest ignored\n"
                       "7\n"
                       "8\n"
                       "x9\n");
    TextFile f(d.file("COMMAND"));
    int ldirect = 0, ibdate = 0, ibtime = 0;
    read_list(f, {&ldirect}, "ldirect");  // rest of the line ignored
    EXPECT_EQ(ldirect, 1);
    read_list(f, {&ibdate, &ibtime}, "ibdate, ibtime");
    EXPECT_EQ(ibdate, 20000101);
    EXPECT_EQ(ibtime, 30000);
    float r = 0;
    std::string q, w;
    read_list(f, {&r, &q, &w}, "values");  // the blank line counts for nothing
    EXPECT_EQ(r, 350.0f);
    EXPECT_EQ(q, "quoted text");
    EXPECT_EQ(w, "bare_word");
    EXPECT_EQ(f.line_no(), 4);
    // The values -1 and -5 mark the two elements that the read has to leave alone. The repeat 2*4
    // fills the first two, the empty place skips the third, and 6 goes to the fourth.
    int a[5] = {0, 0, -1, 0, -5};
    read_list(f, {&a[0], &a[1], &a[2], &a[3], &a[4]}, "list");
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(a[1], 4);
    EXPECT_EQ(a[2], -1);  // null value
    EXPECT_EQ(a[3], 6);
    EXPECT_EQ(a[4], -5);  // "/" ended the list
    int b = 0, c = 0;
    read_list(f, {&b, &c}, "two lines");  // takes the next line for the second value
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 8);
    std::string msg = stop_text_of([&] { read_list(f, {&b}, "nageclass"); });
    EXPECT_NE(msg.find("line 8"), std::string::npos) << msg;
    EXPECT_NE(msg.find("nageclass"), std::string::npos) << msg;
    EXPECT_NE(msg.find("x9"), std::string::npos) << msg;
    // The line with x9 was used up by the failed read, so this one meets the end of the file.
    msg = stop_text_of([&] { read_list(f, {&b}, "lage"); });
    EXPECT_NE(msg.find("end of file"), std::string::npos) << msg;
    EXPECT_NE(msg.find("lage"), std::string::npos) << msg;

    // from a string
    double x = 0;
    bool t = false;
    EXPECT_TRUE(read_list_string(" 1.5d0 , .TRUE.", {&x, &t}));
    EXPECT_EQ(x, 1.5);
    EXPECT_TRUE(t);
    // A read from a string reports failure by its result and does not stop the run: here too few
    // values, then a real and a quoted text for an integer.
    EXPECT_FALSE(read_list_string("1", {&b, &c}));
    EXPECT_FALSE(read_list_string("1.5", {&b}));
    EXPECT_FALSE(read_list_string("'1'", {&b}));
}

TEST(Skplin, SkipsLinesWhateverTheyHoldAndStopsAtEndOfFile) {
    zxtest::TempDir d;
    zxtest::write_file(d.file("f"), "a\n\n&command x=1 /\nlast\r\n");
    TextFile f(d.file("f"));
    // A count of zero or less reads nothing, so the line number stays 0.
    skplin(0, f);
    skplin(-3, f);
    EXPECT_EQ(f.line_no(), 0);
    // The blank line counts as one of the three here, unlike in a list-directed read, and the
    // namelist text is not interpreted.
    skplin(3, f);
    EXPECT_EQ(f.need_line("last"), "last");  // the carriage return goes too
    std::string msg = stop_text_of([&] { skplin(2, f); });
    EXPECT_NE(msg.find(d.file("f")), std::string::npos) << msg;
    EXPECT_NE(msg.find("end of file"), std::string::npos) << msg;
    TextFile missing;
    EXPECT_FALSE(missing.open(d.file("none")));
}

TEST(FreeFormat, LinesAndStamps) {
    // A line starts with a blank and its items are separated by one. The text ends in a blank of
    // its own, hence the two before the 3.
    EXPECT_EQ(free_line("Releasepoints : ", 3), " Releasepoints :  3");
    EXPECT_EQ(free_line("x", 1.5f, 2.0, true), " x 1.5 2.0 T");
    EXPECT_EQ(i8_8(20000101), "20000101");
    EXPECT_EQ(i6_6(30000), "030000");
    EXPECT_EQ(i6_6(0), "000000");
    EXPECT_EQ(i3_3(7), "007");
    // A number too wide for its field gives asterisks over the full width and not a cut number,
    // which could be taken for a valid one.
    EXPECT_EQ(i3_3(1234), "***");
    EXPECT_EQ(i6_6(-5), "******");  // the sign has no place in an (i6.6) field
    EXPECT_EQ(rtrim("ab  "), "ab");
    EXPECT_EQ(rtrim("   "), "");
    EXPECT_EQ(pad_to("abc", 5), "abc  ");
    // A text longer than the width is cut at the end.
    EXPECT_EQ(pad_to("abcdef", 3), "abc");
}

TEST(Records, WrittenRecordsReadBackWithTheirByteLayout) {
    zxtest::TempDir d;
    const std::string name = d.file("header");
    {
        RecordWriter w;
        ASSERT_TRUE(w.open(name));
        Record r;
        r.i4(20000101).r4(1.5f).str("ab", 4);
        w.write(r);
        w.write(Record{});  // an empty record
        Record r2;
        r2.r8(-2.25).i2(-2).l4(true).i8(1LL << 40);
        w.write(r2);
        w.close();
        // Opened for appending, after the first writer has closed the file, so this record follows
        // the three already there.
        RecordWriter a;
        ASSERT_TRUE(a.open(name, true));
        const int32_t v[2] = {7, -1};
        a.write(Record{}.i4s(v, 2));
    }
    const std::string bytes = zxtest::read_file(name);
    // A record is its length in 4 bytes, the data and the length again, low byte first. Here 4 + 4
    // + 4 = 12 is 0c, and 20000101 is hexadecimal 01312d65, stored as 65 2d 31 01. The last eight
    // zero bytes are the empty record, two lengths of 0. The strings are built with explicit sizes
    // because a zero byte would otherwise end them.
    const std::string want12 = std::string("\x0c\x00\x00\x00", 4) + std::string("\x65\x2d\x31\x01", 4) +
                               std::string("\x00\x00\xc0\x3f", 4) + "ab  " + std::string("\x0c\x00\x00\x00", 4) +
                               std::string(8, '\0');
    ASSERT_GE(bytes.size(), want12.size());
    EXPECT_EQ(bytes.substr(0, want12.size()), want12);
    // Each record costs 8 bytes for its two lengths: 12 + 8, 0 + 8, then 8 + 2 + 4 + 8 = 22 data
    // bytes, and last two integers of 4 bytes.
    EXPECT_EQ(bytes.size(), 20u + 8u + (8 + 22u) + (8 + 8u));

    RecordReader rd;
    ASSERT_TRUE(rd.open(name));
    ASSERT_TRUE(rd.next());
    EXPECT_EQ(rd.i4(), 20000101);
    EXPECT_EQ(rd.r4(), 1.5f);
    EXPECT_EQ(rd.str(4), "ab  ");
    EXPECT_EQ(rd.remaining(), 0u);
    ASSERT_TRUE(rd.next());
    EXPECT_EQ(rd.record().size(), 0u);
    ASSERT_TRUE(rd.next());
    EXPECT_EQ(rd.r8(), -2.25);
    EXPECT_EQ(rd.i2(), -2);
    // The logical true is stored as the 4-byte integer 1.
    EXPECT_EQ(rd.i4(), 1);
    EXPECT_EQ(rd.i8(), 1LL << 40);
    // Record 3 is used up. Reading on is an error and does not run over into the next record,
    // which can still be reached with next() afterwards.
    std::string msg = stop_text_of([&] { rd.i4(); });
    EXPECT_NE(msg.find("record 3"), std::string::npos) << msg;
    ASSERT_TRUE(rd.next());
    EXPECT_EQ(rd.i4(), 7);
    EXPECT_EQ(rd.i4(), -1);
    EXPECT_FALSE(rd.next());
    EXPECT_EQ(rd.record_no(), 4);
}

TEST(Records, DamagedFilesGiveClearErrors) {
    zxtest::TempDir d;
    struct Case {
        std::string bytes;
        const char* has;
    };
    const std::string good = std::string("\x04\x00\x00\x00", 4) + "abcd" + std::string("\x04\x00\x00\x00", 4);
    // An intact record comes first in three cases, so the damage must be reported for record 2:
    // data cut short, a length cut in half, and a missing closing length. The others have lengths
    // 4 and 5 around the same data, a length of -1, and one of 2147483647, far beyond the file,
    // which has to end in the message about truncation and not in a failed allocation.
    const Case cases[] = {
        {good + std::string("\x08\x00\x00\x00", 4) + "abc", "record 2 is truncated"},
        {good + std::string("\x04\x00", 2), "record 2 is truncated"},
        {good + std::string("\x04\x00\x00\x00", 4) + "abcd", "record 2 is truncated"},
        {std::string("\x04\x00\x00\x00", 4) + "abcd" + std::string("\x05\x00\x00\x00", 4), "differ"},
        {std::string("\xff\xff\xff\xff", 4) + "abcd", "negative"},
        {std::string("\xff\xff\xff\x7f", 4) + "abcd", "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.has);
        zxtest::write_file(d.file("bad"), c.bytes);
        RecordReader rd;
        ASSERT_TRUE(rd.open(d.file("bad")));
        std::string msg = stop_text_of([&] {
            while (rd.next()) {
            }
        });
        EXPECT_NE(msg.find(c.has), std::string::npos) << msg;
        EXPECT_NE(msg.find(d.file("bad")), std::string::npos) << msg;
    }
    RecordReader none;
    EXPECT_FALSE(none.open(d.file("missing")));
}

TEST(Records, DirectAccessRecordsOfFixedLength) {
    zxtest::TempDir d;
    DirectFile f;
    ASSERT_TRUE(f.open(d.file("partposit_average"), 24));
    // Record 2 is written before record 1. Records are numbered from 1 and record n starts at byte
    // (n - 1) x 24, so the order of writing is free.
    f.write(2, Record{}.i4(2).r4(2.5f));
    f.write(1, Record{}.i4(1));
    std::string msg = stop_text_of([&] { f.write(3, Record{}.bytes(std::string(25, 'x').data(), 25)); });
    EXPECT_NE(msg.find("exceeds"), std::string::npos) << msg;
    std::vector<uint8_t> out;
    ASSERT_TRUE(f.read(2, out));
    ASSERT_EQ(out.size(), 24u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[23], 0);  // padded with zero bytes
    EXPECT_FALSE(f.read(5, out));
    f.close();
    const std::string bytes = zxtest::read_file(d.file("partposit_average"));
    // Two records of 24 bytes; the refused record 3 has added nothing to the file.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    // Record 2 starts at byte 24 with the integer 2, followed by 2.5, which is hexadecimal
    // 40200000 with its low byte first.
    EXPECT_EQ(bytes.substr(24, 8), std::string("\x02\x00\x00\x00\x00\x00\x20\x40", 8));
}

TEST(Records, CloseFailureIsReportedByCloseAndNeverByTheDestructor) {
    // /dev/full takes the buffered record and refuses it when the buffer is flushed.
    if (!zxtest::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // With its two lengths the record takes 16 bytes, few enough to stay in the buffer, so the
    // write itself succeeds and the full device is noticed when the file is closed.
    const Record r = Record{}.i4(1).r4(2.0f);
    {
        RecordWriter w;
        ASSERT_TRUE(w.open("/dev/full"));
        w.write(r);
        const std::string msg = stop_text_of([&] { w.close(); });
        EXPECT_NE(msg.find("/dev/full"), std::string::npos) << msg;
        EXPECT_NE(msg.find("closing the file failed"), std::string::npos) << msg;
        // The writer counts as closed although closing failed; otherwise the second close would
        // report the same failure again.
        EXPECT_FALSE(w.is_open());
        EXPECT_NO_THROW(w.close());  // closed once only
    }
    // Left open: the destructor lets the file go quietly, also while an error stop unwinds
    // past it (a throwing destructor would end the process there).
    EXPECT_NO_THROW({
        RecordWriter w;
        ASSERT_TRUE(w.open("/dev/full"));
        w.write(r);
    });
    // The stop thrown by fatal_box leaves the block while the writer is still open, so its
    // destructor runs during the unwinding. The text that arrives must be that of the first error,
    // with nothing about the failed flush.
    const std::string msg = stop_text_of([&] {
        RecordWriter w;
        ASSERT_TRUE(w.open("/dev/full"));
        w.write(r);
        fatal_box({" #### the error on its way #### "});
    });
    EXPECT_EQ(msg, " #### the error on its way #### ");
}

TEST(Files, ADirectoryIsNoFileToRead) {
    // It would open on this system and then fail on the first read, past every open-failure
    // message of the readers.
    zxtest::TempDir d;
    TextFile t;
    EXPECT_FALSE(t.open(d.path));
    EXPECT_FALSE(t.is_open());
    RecordReader r;
    EXPECT_FALSE(r.open(d.path));
    zxtest::write_file(d.file("f"), "one line\n");
    // A failed open leaves the object usable: the same TextFile then opens an ordinary file.
    EXPECT_TRUE(t.open(d.file("f")));
}
