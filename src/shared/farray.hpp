// Arrays indexed the way the model's formulas are written: each dimension has its own lower
// bound (columns 0..nxmax-1, levels 1..nzmax, particle slots 1..maxpart), the first index
// varies fastest in memory. Storage is one contiguous block obtained zero-filled from the
// operating system, laid out once; nothing is resized behind the caller's back.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace zx {

struct Bounds {
    long lo;
    long hi;  // inclusive; hi < lo gives an empty dimension
};

template <class T, int R>
class FArray {
    static_assert(std::is_trivially_copyable_v<T>, "FArray holds plain numbers only");

public:
    FArray() = default;
    FArray(const FArray& o) { *this = o; }
    FArray& operator=(const FArray& o) {
        if (this == &o) return *this;
        deallocate();
        if (o.allocated()) {
            lb_ = o.lb_;
            ext_ = o.ext_;
            stride_ = o.stride_;
            size_ = o.size_;
            offset_ = o.offset_;
            data_.reset(static_cast<T*>(std::malloc(std::max<std::size_t>(size_, 1) * sizeof(T))));
            if (!data_) throw std::bad_alloc();
            if (size_) std::memcpy(data_.get(), o.data_.get(), size_ * sizeof(T));
        }
        return *this;
    }
    FArray(FArray&&) noexcept = default;
    FArray& operator=(FArray&&) noexcept = default;

    // Lays the array out with the given bounds, zero-filled. Throws std::bad_alloc when the
    // memory cannot be had.
    void allocate(const std::array<Bounds, R>& b) {
        deallocate();
        std::size_t n = 1;
        long off = 0;
        long stride = 1;
        for (int d = 0; d < R; ++d) {
            lb_[d] = b[d].lo;
            ext_[d] = b[d].hi >= b[d].lo ? b[d].hi - b[d].lo + 1 : 0;
            stride_[d] = stride;
            off += b[d].lo * stride;
            stride *= ext_[d];
            n *= static_cast<std::size_t>(ext_[d]);
        }
        offset_ = off;
        size_ = n;
        void* p = std::calloc(std::max<std::size_t>(n, 1), sizeof(T));
        if (!p) throw std::bad_alloc();
        data_.reset(static_cast<T*>(p));
    }
    template <class... B>
    void allocate(B... b) {
        static_assert(sizeof...(B) == R);
        allocate(std::array<Bounds, R>{b...});
    }

    void deallocate() {
        data_.reset();
        size_ = 0;
    }
    bool allocated() const { return static_cast<bool>(data_); }

    template <class... I>
    T& operator()(I... idx) {
        static_assert(sizeof...(I) == R);
        return data_.get()[index(idx...)];
    }
    template <class... I>
    const T& operator()(I... idx) const {
        static_assert(sizeof...(I) == R);
        return data_.get()[index(idx...)];
    }

    template <class... I>
    std::size_t index(I... idx) const {
        const long i[R] = {static_cast<long>(idx)...};
        long k = -offset_;
        for (int d = 0; d < R; ++d) k += i[d] * stride_[d];
        return static_cast<std::size_t>(k);
    }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    long lbound(int d) const { return lb_[d]; }
    long ubound(int d) const { return lb_[d] + ext_[d] - 1; }
    long extent(int d) const { return ext_[d]; }
    long stride(int d) const { return stride_[d]; }

    void fill(const T& v) {
        for (std::size_t k = 0; k < size_; ++k) data_.get()[k] = v;
    }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
    std::array<long, R> lb_{};
    std::array<long, R> ext_{};
    std::array<long, R> stride_{};
    long offset_ = 0;
    std::size_t size_ = 0;
};

}  // namespace zx
