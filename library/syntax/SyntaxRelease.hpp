#pragma once
// The release of nodes without nested destructor calls (`PendingRelease`), and the destructors of the sum nodes
// whose cases hold children of their own kind.
//
// The release is the one walker of the nodes that keeps its own list of their children rather than reading the
// fields (`fieldsOf`): it runs for every node of every tree, and read from the fields it ran about 4% more
// instructions. A compile-time check holds its list of the cases with children to that of the fields.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/Prefetch.hpp"
#include "syntax/SyntaxFields.hpp"
#include "syntax/SyntaxNodes.hpp"

namespace tarnex {

// ---- Destruction ----
// A parser can nest expressions and statements far deeper than the C++ stack allows nested destructor calls, so
// each node hands its children to a worklist, and the outermost destructor drains it in a loop.

// Whether the field type `F` holds children of the node type `T`.
template <class T, class F>
inline constexpr bool holdsChildrenOf =
    std::is_same_v<typename F::Held, NodePtr<T>> ||
    std::is_same_v<typename F::Held, std::vector<NodePtr<T>>>;

// The cases of the sum node `T`, as bits by case index, whose fields hold children of the kind `T`: what the
// destructors below are checked against.
template <class T>
inline constexpr std::uint32_t casesWithChildNodes = []<std::size_t... I>(std::index_sequence<I...>) {
  static_assert(sizeof...(I) <= 32);
  auto holds = []<class C>(std::type_identity<C>) {
    using Fields = decltype(fieldsOf<typename T::Annot>(std::declval<C&>()).fields);
    return []<class... Fs>(std::type_identity<std::tuple<Fs...>>) {
      return (holdsChildrenOf<T, Fs> || ...);
    }(std::type_identity<Fields>{});
  };
  return ((std::uint32_t{holds(std::type_identity<std::variant_alternative_t<I, typename T::Variant>>{})} << I) | ...);
}(std::make_index_sequence<std::variant_size_v<typename T::Variant>>{});

// The index of the case `C` among the cases `Ts`.
template <class C, class... Ts>
constexpr std::size_t caseIndexIn(std::type_identity<std::variant<Ts...>>) {
  std::size_t index = 0;
  static_cast<void>(((std::is_same_v<C, Ts> ? false : (++index, true)) && ...));
  return index;
}

// Whether a node holds no children of its own kind, so that releasing it nests no further: the leaves of an
// expression (constants and variables), the statements other than `If`, `Block` and `Loop`, and the types other
// than arrays and function types.
template <class A>
bool hasNoChildNodes(const Expr<A>& expr) {
  // A case with children among the first four would be torn down by nested destructor calls.
  using V = typename Expr<A>::Variant;
  static_assert(std::is_same_v<std::variant_alternative_t<0, V>, typename Expr<A>::BoolConst> &&
                std::is_same_v<std::variant_alternative_t<1, V>, typename Expr<A>::IntConst> &&
                std::is_same_v<std::variant_alternative_t<2, V>, typename Expr<A>::BytesConst> &&
                std::is_same_v<std::variant_alternative_t<3, V>, typename Expr<A>::Var>);
  static_assert(casesWithChildNodes<Expr<A>> == ((1U << std::variant_size_v<V>) - 1) - 0b1111U,
                "the expressions with children are those that the fields hold children in");
  return expr.index() <= 3;
}
template <class A>
bool hasNoChildNodes(const Statement<A>& stmt) {
  return !stmt.template is<typename Statement<A>::If>() && !stmt.template is<typename Statement<A>::Block>() &&
         !stmt.template is<typename Statement<A>::Loop>();
}
inline bool hasNoChildNodes(const Type& type) {
  return !type.is<Type::Array>() && !type.is<Type::FunctionType>();
}

// The children that a node being destroyed hands on. The outermost release on a thread keeps the worklist in its own
// frame and drains it when it ends; the releases that the draining runs only add to that list. Those releases are
// destructors, set off by the last `reset` of a shared child, and a destructor takes no parameter: the thread is the
// only way by which they can find the list, so it is reached through a plain thread-local pointer (plain, so that
// trees held by static objects can still be destroyed at exit). It is set only while an outermost release runs.
//
// A child without children of its own, and one that others still hold, is released at once rather than listed: its
// release either nests one call deep or, with a worklist active, only lists its own children.
template <class T>
class PendingRelease {
 public:
  PendingRelease(const PendingRelease&) = delete;
  PendingRelease& operator=(const PendingRelease&) = delete;

  // Calls `takeChildren` with the release of the node being destroyed, which it hands the node's children; the
  // outermost call on a thread then drains the worklist.
  template <class F>
  static void run(F&& takeChildren) {
    if (Worklist* list = current()) {
      PendingRelease release(list);
      takeChildren(release);
      return;
    }
    runOutermost(takeChildren);
  }

  // Releases each set child at once if it is a leaf or shared, and otherwise moves it onto the worklist. The
  // processor is first asked to fetch every child and its counts (which stand just before it), so that their
  // misses overlap, and the memory a little below each: a tree built bottom-up lies in its arena below its root in
  // the order that the worklist releases it, so that is where the nodes released next stand.
  template <class... Children>
    requires(std::is_same_v<Children, NodePtr<T>> && ...)
  void take(Children&... children) {
    (prefetch(children), ...);
    (takeOne(children), ...);
  }

  void take(std::vector<NodePtr<T>>& children) {
    for (const auto& child : children) prefetch(child);
    for (auto& child : children) takeOne(child);
  }


 private:
  static void prefetch(const NodePtr<T>& child) {
    if (!child) return;
    const char* at = reinterpret_cast<const char*>(child.get());
    __builtin_prefetch(at - 2 * sizeof(void*));
    prefetchNode(child.get());
    for (std::size_t line = 0; line < sizeof(T) + 2 * sizeof(void*); line += cacheLineBytes) {
      __builtin_prefetch(at - releaseLookahead + line);
    }
  }

  void takeOne(NodePtr<T>& child) {
    if (!child) return;
    if (child.use_count() > 1 || hasNoChildNodes(*child)) {
      child.reset();
    } else {
      list_->push(std::move(child));
    }
  }

  // A stack of nodes whose first entries stand in the outermost release's frame, so that the few nodes of a
  // statement need no heap storage; deeper trees spill over into a vector.
  class Worklist {
   public:
    Worklist() = default;
    Worklist(const Worklist&) = delete;
    Worklist& operator=(const Worklist&) = delete;
    ~Worklist() {
      for (std::size_t i = 0; i < count_; ++i) slot(i)->~NodePtr<T>();
    }

    void push(NodePtr<T>&& node) {
      if (count_ < inlineSlots) {
        new (slot(count_)) NodePtr<T>(std::move(node));
        ++count_;
      } else {
        spill_.push_back(std::move(node));
      }
    }

    // Moves the last entry out; false when there is none.
    bool pop(NodePtr<T>& node) {
      if (!spill_.empty()) {
        node = std::move(spill_.back());
        spill_.pop_back();
        return true;
      }
      if (count_ == 0) return false;
      --count_;
      node = std::move(*slot(count_));
      slot(count_)->~NodePtr<T>();
      return true;
    }

   private:
    static constexpr std::size_t inlineSlots = 32;
    NodePtr<T>* slot(std::size_t i) { return std::launder(reinterpret_cast<NodePtr<T>*>(slots_) + i); }

    alignas(NodePtr<T>) unsigned char slots_[inlineSlots * sizeof(NodePtr<T>)];
    std::size_t count_ = 0;
    std::vector<NodePtr<T>> spill_;
  };

  static Worklist*& current() {
    thread_local Worklist* list = nullptr;
    return list;
  }

  explicit PendingRelease(Worklist* list) : list_(list) {}

  template <class F>
  [[gnu::noinline]] static void runOutermost(F& takeChildren) {
    Worklist own;
    current() = &own;
    PendingRelease release(&own);
    takeChildren(release);
    NodePtr<T> last;
    while (own.pop(last)) last.reset();
    current() = nullptr;
  }

  static constexpr std::size_t releaseLookahead = 1024;

  Worklist* list_;
};

// Releases the children of `node`, whose cases are `cases`, without nested destructor calls: `takeChildren(release, c)`
// hands `release` the children of the case `c` that the node holds.
template <class T, class V, class F>
void releaseChildNodes(T& node, V& cases, F takeChildren) {
  if (hasNoChildNodes(node)) return;
  PendingRelease<T>::run([&](PendingRelease<T>& release) {
    std::visit([&](auto& c) { takeChildren(release, c); }, cases);
  });
}

template <class A>
Expr<A>::~Expr() {
  releaseChildNodes(*this, this->mutableVariant(), [](PendingRelease<Expr<A>>& release, auto& v) {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, typename ExprCases<A>::ArrayConst>) {
      release.take(v.arrayVal);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::ArrayIndex>) {
      release.take(v.arrayRef, v.arrayIdx);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::Slice>) {
      release.take(v.sliceArray, v.sliceStart, v.sliceEnd);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::UnaryExpr>) {
      release.take(v.uExpr);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::BinaryExpr>) {
      release.take(v.lExpr, v.rExpr);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::TernaryExpr>) {
      release.take(v.ternaryCond, v.ternaryTrueBranch, v.ternaryFalseBranch);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::Call>) {
      release.take(v.callParams);
    } else if constexpr (std::is_same_v<V, typename ExprCases<A>::Dispatch>) {
      release.take(v.dispatchParams);
    }
  });
}

template <class A>
Statement<A>::~Statement() {
  using St = StatementCases<A>;
  using Cases = std::type_identity<typename St::Variant>;
  static_assert(casesWithChildNodes<Statement<A>> == ((1U << caseIndexIn<typename St::If>(Cases{})) |
                                                      (1U << caseIndexIn<typename St::Block>(Cases{})) |
                                                      (1U << caseIndexIn<typename St::Loop>(Cases{}))),
                "the statements with children are those that the fields hold children in");
  releaseChildNodes(*this, this->mutableVariant(), [](PendingRelease<Statement<A>>& release, auto& v) {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, typename St::If>) {
      release.take(v.ifTrueBranch, v.ifFalseBranch);
    } else if constexpr (std::is_same_v<V, typename St::Block>) {
      release.take(v.blockStmts);
    } else if constexpr (std::is_same_v<V, typename St::Loop>) {
      release.take(v.loopBody);
    }
  });
}

}  // namespace tarnex
