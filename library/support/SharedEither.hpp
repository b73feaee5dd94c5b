#pragma once
// A value that is one word and shares what it holds. Copying one touches at most one count (none for a lasting
// value) and moving one none, so a value kept at every node of a tree costs a word there. The word is the lasting
// value's address, or the holder's with `countedTag` set (and `leftTag` too for a `Left`); zero once moved from,
// which holds neither value. Counts are atomic, so copies may be let go on any thread. `Left` may be incomplete
// where the type is only copied, moved and read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tarnex {

// The holder of a counted value, apart from the template so that letting go of one needs no value's type.
struct SharedEitherHolder {
  std::atomic<std::size_t> count{1};
  const void* value = nullptr;
  virtual ~SharedEitherHolder() = default;

  // Lets go of one count of `holder`; the last one frees it.
  static void letGo(SharedEitherHolder* holder) noexcept;
};

// One word sharing an immutable `Left` or `Right`: a lasting `Right` uncounted, any other value counted.
template <class Left, class Right>
class SharedEither {
 public:
  // A value of its own, counted.
  static SharedEither ofLeft(Left value) { return SharedEither(new OwnHolder<Left>(std::move(value)), leftTag); }
  static SharedEither ofRight(Right value) { return SharedEither(new OwnHolder<Right>(std::move(value)), 0); }
  // The value that `kept` holds, shared with it, counted.
  static SharedEither ofLeft(std::shared_ptr<const Left> kept) {
    return SharedEither(new KeptHolder<Left>(std::move(kept)), leftTag);
  }
  static SharedEither ofRight(std::shared_ptr<const Right> kept) {
    return SharedEither(new KeptHolder<Right>(std::move(kept)), 0);
  }
  // `value` itself, without a count: it must outlive every copy (a constant that lives as long as the program).
  static SharedEither ofLasting(const Right& value) {
    static_assert(alignof(Right) >= 4, "a lasting value's address leaves the two tag bits clear");
    return SharedEither(reinterpret_cast<std::uintptr_t>(&value));
  }

  SharedEither(const SharedEither& other) noexcept : bits_(other.bits_) {
    if (counted()) holder()->count.fetch_add(1, std::memory_order_relaxed);
  }
  SharedEither(SharedEither&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  SharedEither& operator=(const SharedEither& other) noexcept {
    SharedEither copy(other);
    std::swap(bits_, copy.bits_);
    return *this;
  }
  // The source is taken before the old value goes, so a source held inside that value stays sound.
  SharedEither& operator=(SharedEither&& other) noexcept {
    SharedEither taken(std::move(other));
    std::swap(bits_, taken.bits_);
    return *this;
  }
  ~SharedEither() {
    if (counted()) SharedEitherHolder::letGo(holder());
  }

  bool isLeft() const { return (bits_ & leftTag) != 0; }

  // The value held; null when it is the other one.
  const Left* left() const { return isLeft() ? static_cast<const Left*>(holder()->value) : nullptr; }
  const Right* right() const {
    if (isLeft()) return nullptr;
    if (counted()) return static_cast<const Right*>(holder()->value);
    return reinterpret_cast<const Right*>(bits_);
  }

  // The `Left` held, in a shared pointer whose count keeps a copy of this; requires a `Left`.
  std::shared_ptr<const Left> sharedLeft() const {
    return std::shared_ptr<const Left>(left(), [kept = *this](const Left*) {});
  }

 private:
  template <class T>
  struct OwnHolder final : SharedEitherHolder {
    explicit OwnHolder(T&& made) : object(std::move(made)) { value = &object; }
    T object;
  };
  template <class T>
  struct KeptHolder final : SharedEitherHolder {
    explicit KeptHolder(std::shared_ptr<const T>&& kept) : owner(std::move(kept)) { value = owner.get(); }
    std::shared_ptr<const T> owner;
  };

  static constexpr std::uintptr_t leftTag = 1;
  static constexpr std::uintptr_t countedTag = 2;

  explicit SharedEither(std::uintptr_t bits) : bits_(bits) {}
  SharedEither(SharedEitherHolder* made, std::uintptr_t tag)
      : bits_(reinterpret_cast<std::uintptr_t>(made) | countedTag | tag) {}

  bool counted() const { return (bits_ & countedTag) != 0; }
  SharedEitherHolder* holder() const {
    return reinterpret_cast<SharedEitherHolder*>(bits_ & ~(leftTag | countedTag));
  }

  std::uintptr_t bits_;
};

}  // namespace tarnex
