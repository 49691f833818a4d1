// The run-length form of the gridded fields: byte layout, round trips through the model's
// decoder and the independent reader, and the presence rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../tools/zxread/zxread.hpp"
#include "output/sparse.hpp"
#include "testutil.hpp"

using namespace zx;
using namespace zxtest;

namespace {

struct Work {
    FArray<int32_t, 1> di;
    FArray<float, 1> dr;
    explicit Work(long n) {
        di.allocate(Bounds{1, n});
        dr.allocate(Bounds{1, n});
    }
};

// A dense field with NaN marking the cells that are not stored.
struct Dense {
    int nx, ny, nz;
    std::vector<float> v;  // index ix + jy*nx + (kz-1)*nx*ny
    Dense(int x, int y, int z) : nx(x), ny(y), nz(z), v(static_cast<std::size_t>(x * y * z), NAN) {}
    float& at(int ix, int jy, int kz) { return v[static_cast<std::size_t>(ix + jy * nx + (kz - 1) * nx * ny)]; }
};

SparseCounts encode(const std::string& file, Dense& d, SparseForm form, bool append = false) {
    Work w(static_cast<long>(d.v.size()));
    RecordWriter out;
    EXPECT_TRUE(out.open(file, append));
    const SparseCounts n = sparse_field(
        out, w.di, w.dr, d.nx, d.ny, d.nz, form,
        [&](int ix, int jy, int kz) { return !std::isnan(d.at(ix, jy, kz)); },
        [&](int ix, int jy, int kz, float s) { return d.at(ix, jy, kz) * s; });
    out.close();
    return n;
}

std::string bytes_of(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) s += static_cast<char>((w >> (8 * b)) & 0xff);
    return s;
}

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

TEST(Sparse, ByteLayoutOfASmallDepositionField) {
    // 4 x 2 deposition field: row 0: -, 2.0, 0.5, 3.0; row 1: 1.0, -, -, 4.0. One run goes on
    // across the end of row 0; the last cell opens a second, negative run.
    TempDir t;
    Dense d(4, 2, 1);
    d.at(1, 0, 1) = 2.0f;
    d.at(2, 0, 1) = 0.5f;
    d.at(3, 0, 1) = 3.0f;
    d.at(0, 1, 1) = 1.0f;
    d.at(3, 1, 1) = 4.0f;
    const SparseCounts n = encode(t.file("f"), d, SparseForm::twod);
    EXPECT_EQ(n.sp_count_i, 2);
    EXPECT_EQ(n.sp_count_r, 5);
    const std::string expect =
        bytes_of({4, 2, 4}) + bytes_of({8, 1, 7, 8}) + bytes_of({4, 5, 4}) +
        bytes_of({20, bits(2.0f), bits(0.5f), bits(3.0f), bits(1.0f), bits(-4.0f), 20});
    EXPECT_EQ(read_file(t.file("f")), expect);

    // The same values as level 1 of a 3-D field start their runs at 8 + 1 and 8 + 7.
    const SparseCounts n3 = encode(t.file("g"), d, SparseForm::threed);
    EXPECT_EQ(n3.sp_count_i, 2);
    EXPECT_EQ(read_file(t.file("g")).substr(12, 16), bytes_of({8, 9, 15, 8}));
}

TEST(Sparse, EmptyFieldIsFortyBytes) {
    TempDir t;
    Dense d(5, 3, 2);
    encode(t.file("e"), d, SparseForm::threed);
    EXPECT_EQ(read_file(t.file("e")), bytes_of({4, 0, 4, 0, 0, 4, 0, 4, 0, 0}));
}

TEST(Sparse, RoundTrips) {
    // Table of fields of nx x ny x nz cells given by a rule: which cells are stored and their
    // magnitude. The field must come back the same through both decoders.
    struct Case {
        const char* name;
        int nx, ny, nz;
        SparseForm form;
        bool (*stored)(int ix, int jy, int kz);
        float (*value)(int ix, int jy, int kz);
    };
    const Case cases[] = {
        {"all stored", 3, 4, 2, SparseForm::threed, [](int, int, int) { return true; },
         [](int ix, int jy, int kz) { return 1.0f + ix + 10.0f * jy + 100.0f * kz; }},
        {"alternating", 5, 3, 1, SparseForm::twod,
         [](int ix, int jy, int) { return (ix + jy * 5) % 2 == 0; },
         [](int ix, int, int) { return 0.25f * (ix + 1); }},
        {"runs across row and level ends", 4, 3, 3, SparseForm::threed,
         [](int ix, int jy, int kz) {
             return (jy == 2 && ix >= 2) || (kz == 2 && jy == 0 && ix <= 1) ||
                    (kz == 2 && jy == 2) || (kz == 3 && jy == 0 && ix == 0);
         },
         [](int ix, int jy, int kz) { return 3.0f * ix + jy + kz * 0.5f; }},
        {"signed zeros inside runs", 6, 2, 1, SparseForm::twod,
         [](int ix, int, int) { return ix != 2; },
         [](int ix, int jy, int) { return (ix + jy) % 2 == 0 ? 0.0f : 1e-3f * ix; }},
        {"one level only", 3, 3, 1, SparseForm::firstlevel,
         [](int ix, int jy, int) { return ix != jy; }, [](int ix, int, int) { return 7.0f + ix; }},
        {"nothing stored", 4, 4, 2, SparseForm::threed, [](int, int, int) { return false; },
         [](int, int, int) { return 1.0f; }},
    };
    TempDir t;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int nz = k.form == SparseForm::threed ? k.nz : 1;
        Dense d(k.nx, k.ny, nz);
        for (int kz = 1; kz <= nz; ++kz)
            for (int jy = 0; jy < k.ny; ++jy)
                for (int ix = 0; ix < k.nx; ++ix)
                    if (k.stored(ix, jy, kz)) d.at(ix, jy, kz) = k.value(ix, jy, kz);
        encode(t.file("rt"), d, k.form);
        const auto recs = zxr::read_records(t.file("rt"));
        ASSERT_EQ(recs.size(), 4u);
        std::size_t pos = 0;
        const zxr::SparseField f = zxr::take_sparse(recs, pos, "rt");
        const long first = k.form == SparseForm::twod ? 0 : static_cast<long>(k.nx) * k.ny;
        const long cells = static_cast<long>(d.v.size());
        // Independent reader, with -1 for cells not stored.
        const std::vector<float> back = zxr::expand(f, first, cells, -1.0f, "rt");
        // The model's decoder.
        std::vector<float> back2(d.v.size(), -1.0f);
        ASSERT_TRUE(sparse_decode(f.starts, f.values, first, back2));
        for (std::size_t c = 0; c < d.v.size(); ++c) {
            const float want = std::isnan(d.v[c]) ? -1.0f : d.v[c];
            EXPECT_EQ(back[c], want) << "cell " << c;
            EXPECT_EQ(back2[c], want) << "cell " << c;
        }
        // Signs alternate from run to run, starting positive; the run count matches.
        int runs = f.values.empty() ? 0 : 1;
        for (std::size_t i = 1; i < f.values.size(); ++i)
            if (std::signbit(f.values[i]) != std::signbit(f.values[i - 1])) ++runs;
        EXPECT_EQ(runs, static_cast<int>(f.starts.size()));
        if (!f.values.empty()) {
            EXPECT_FALSE(std::signbit(f.values[0]));
        }
    }
}

TEST(Sparse, SecondFieldStartsAfresh) {
    TempDir t;
    Dense a(3, 1, 1), b(3, 1, 1);
    a.at(0, 0, 1) = 1;
    a.at(2, 0, 1) = 2;  // two runs: +, -
    b.at(1, 0, 1) = 5;
    encode(t.file("two"), a, SparseForm::twod);
    encode(t.file("two"), b, SparseForm::twod, true);
    const auto recs = zxr::read_records(t.file("two"));
    ASSERT_EQ(recs.size(), 8u);
    std::size_t pos = 4;
    const auto f = zxr::take_sparse(recs, pos, "two");
    ASSERT_EQ(f.values.size(), 1u);
    EXPECT_EQ(f.values[0], 5.0f);
    EXPECT_EQ(f.starts[0], 1);
}

TEST(Sparse, PresenceLimitIsTheSmallestNormalFloat) {
    // The writers store a cell when its value exceeds smallnum: smallnum itself, zero,
    // negative values and NaN are not stored, the next larger float is.
    EXPECT_EQ(smallnum, std::numeric_limits<float>::min());
    const float next = std::nextafter(smallnum, 1.0f);
    const float vals[] = {smallnum, next, 0.0f, -1.0f, NAN, 1.0f};
    TempDir t;
    Work w(6);
    RecordWriter out;
    ASSERT_TRUE(out.open(t.file("p"), false));
    const SparseCounts n = sparse_field(
        out, w.di, w.dr, 6, 1, 1, SparseForm::twod,
        [&](int ix, int, int) { return vals[ix] > smallnum; },
        [&](int ix, int, int, float s) { return vals[ix] * s; });
    out.close();
    EXPECT_EQ(n.sp_count_i, 2);  // cell 1, then cell 5
    EXPECT_EQ(n.sp_count_r, 2);
    EXPECT_EQ(w.di(1), 1);
    EXPECT_EQ(w.di(2), 5);
    EXPECT_EQ(w.dr(1), next);
    EXPECT_EQ(w.dr(2), -1.0f);
}

TEST(Sparse, DecoderRejectsMalformedFields) {
    std::vector<float> field(10, 0.0f);
    // more sign changes than run starts
    EXPECT_FALSE(sparse_decode({0}, {1.0f, -1.0f}, 0, field));
    // fewer sign changes than run starts
    EXPECT_FALSE(sparse_decode({0, 5}, {1.0f, 1.0f}, 0, field));
    // an index outside the field
    EXPECT_FALSE(sparse_decode({9}, {1.0f, 1.0f}, 0, field));
    EXPECT_FALSE(sparse_decode({3}, {1.0f}, 5, field));
    // values without runs
    EXPECT_FALSE(sparse_decode({}, {1.0f}, 0, field));
    EXPECT_TRUE(sparse_decode({}, {}, 0, field));
    EXPECT_THROW(zxr::expand({{0}, {1.0f, -1.0f}}, 0, 10, 0.0f, "x"), zxr::ReadError);
}
