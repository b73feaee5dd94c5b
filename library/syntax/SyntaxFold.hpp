#pragma once
// Folds over the annotations of a syntax tree, in the visiting order that also orders the reported compile errors:
// a node's fields in declaration order (lists item by item, optional values only when present, nested nodes with
// their whole order) and the node's own annotation last. In a contract: the properties, each static, the
// constructor, the functions, then the contract; a program visits its contracts, then itself.
//
// Every operation takes the node last and works for all ten node types. The accumulated operand of a step or a
// combine operation may be deferred (see "Deferred folds" below): a step that does not ask for it leaves the rest
// of the tree unvisited. All walks run on an explicit stack, so no nesting depth overflows the C++ stack; only a
// chain of deferred operands each asked for inside the step before nests, and `Deferred` moves that onto a large
// stack as it deepens.
//
// `foldrAnnot` prepends: to collect annotations in visiting order into a `std::vector`, use `annotList` or
// `foldlAnnot` with `push_back` rather than inserting at the front, which is quadratic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/Deferred.hpp"
#include "support/Fatal.hpp"
#include "support/Prefetch.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// Whether the node type `N` has an annotation of its own: all but `FuncBody`.
template <class N>
inline constexpr bool hasOwnAnnot = !std::is_same_v<N, FuncBody<typename N::Annot>>;

// The node's own annotation, the last field of whichever variant it is.
template <SyntaxNode N>
  requires hasOwnAnnot<N>
const typename N::Annot& ownAnnot(const N& node) {
  if constexpr (requires { node.annot; }) {
    return node.annot;
  } else {
    return std::visit([](const auto& v) -> const typename N::Annot& { return v.annot; }, node.variant());
  }
}

// The walk of one node's annotations in visiting order, or from the last to the first when `Reverse`. Besides each
// annotation (`leaf`) a grouped walk reports the shape in which `foldMapAnnot` combines them: each node's parts,
// and each list's items followed by the empty value (`empty`). Forward, a group is closed by `reduce(k)`, which
// combines the last k results nested to the right. In reverse the parts of a group come from the last to the
// first, and `reduce(2)` after each but the last visited combines the part just done (the earlier, on top) with
// the result of the parts after it (below it): the order in which a combine that looks at its later operand first
// meets them. A group with a single part needs no `reduce`. A sink's `leaf` returns false to stop the walk.
template <class A, bool Grouped, bool Reverse = false>
class AnnotWalk {
 public:
  template <class N>
  explicit AnnotWalk(const N& root) {
    expand(root);
    pushSteps();
  }

  // Walks `root` into `sink`; false when the sink stopped the walk.
  template <class N, class Sink>
  static bool run(const N& root, Sink& sink) {
    AnnotWalk walk(root);
    while (!walk.tasks_.empty()) {
      Task task = walk.tasks_.back();
      walk.tasks_.pop_back();
      if (const Leaf* leaf = std::get_if<Leaf>(&task)) {
        if (!sink.leaf(*leaf->annot)) return false;
      } else if (std::holds_alternative<Empty>(task)) {
        sink.empty();
      } else if (const Reduce* reduce = std::get_if<Reduce>(&task)) {
        sink.reduce(reduce->parts);
      } else {
        walk.expandTask(task);
      }
    }
    return true;
  }

  // The next annotation, or null after the last: the walk taken one annotation at a time.
  const A* next()
    requires(!Grouped)
  {
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      tasks_.pop_back();
      if (const Leaf* leaf = std::get_if<Leaf>(&task)) return leaf->annot;
      expandTask(task);
    }
    return nullptr;
  }

 private:
  struct Leaf {
    const A* annot;
  };
  struct Empty {};
  struct Reduce {
    std::size_t parts;
  };
  using Task = std::variant<Leaf, Empty, Reduce, const Expr<A>*, const Statement<A>*, const Static<A>*,
                            const Constructor<A>*, const FuncBody<A>*, const Function<A>*, const Contract<A>*>;

  void expandTask(const Task& task) {
    std::visit(
        [&](const auto& node) {
          if constexpr (std::is_pointer_v<std::decay_t<decltype(node)>>) expand(*node);
        },
        task);
    pushSteps();
  }

  // Moves the steps of the node just expanded onto the task stack, so that the first is run first; in reverse
  // they were laid out last first.
  void pushSteps() {
    if constexpr (Reverse) {
      tasks_.insert(tasks_.end(), steps_.begin(), steps_.end());
    } else {
      tasks_.insert(tasks_.end(), steps_.rbegin(), steps_.rend());
    }
    steps_.clear();
  }

  void leaf(const A& annot) { steps_.push_back(Leaf{&annot}); }

  void empty() {
    if constexpr (Grouped) steps_.push_back(Empty{});
  }

  void reduce(std::size_t parts) {
    if constexpr (Grouped && !Reverse) {
      if (parts > 1) steps_.push_back(Reduce{parts});
    }
  }

  // In reverse, the combination that closes a part which has later parts beside it (laid out before the part,
  // so it runs after it).
  void combineAfter() {
    if constexpr (Grouped && Reverse) steps_.push_back(Reduce{2});
  }

  // A nested node, or the empty value when it is absent. Parameters and asm items are their annotation alone.
  template <class N>
  void child(const NodePtr<N>& node) {
    if (!node) {
      empty();
    } else if constexpr (std::is_same_v<N, Param<A>> || std::is_same_v<N, Asm<A>>) {
      expand(*node);
    } else {
      prefetchNode(node.get());  // on its way while its elder siblings are walked
      steps_.push_back(node.get());
    }
  }

  // The items of a list, closed by the empty value.
  template <class N>
  void list(const std::vector<NodePtr<N>>& items) {
    for (const auto& item : items) {
      combineAfter();
      child(item);
    }
    empty();
    reduce(items.size() + 1);
  }

  // A node's parts in field order, then its own annotation, closed as one group.
  template <class N>
  void expand(const N& node) {
    std::size_t parts = 0;
    if constexpr (Grouped && Reverse) {
      std::size_t lastPart = 0;
      forEachPart(node, [&](const auto& part) {
        lastPart = steps_.size();
        combineAfter();
        add(part);
        ++parts;
      });
      // Without an annotation of its own the last field is the last part: nothing comes after it to combine with.
      if constexpr (!hasOwnAnnot<N>) {
        if (parts > 0) steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(lastPart));
      }
    } else {
      forEachPart(node, [&](const auto& part) {
        add(part);
        ++parts;
      });
    }
    if constexpr (hasOwnAnnot<N>) {
      leaf(ownAnnot(node));
      ++parts;
    }
    reduce(parts);
  }

  template <class N>
  void add(const NodePtr<N>& node) {
    child(node);
  }
  template <class N>
  void add(const std::vector<NodePtr<N>>& items) {
    list(items);
  }

  std::vector<Task> tasks_;
  std::vector<Task> steps_;
};

// Calls `visit(annotation)` for each annotation of `node` in visiting order until it returns false; false when it
// did.
template <SyntaxNode N, class Visit>
bool forEachAnnot(const N& node, Visit&& visit) {
  struct Sink {
    Visit& visit;
    bool leaf(const typename N::Annot& annot) { return static_cast<bool>(visit(annot)); }
    void empty() {}
    void reduce(std::size_t) {}
  } sink{visit};
  return AnnotWalk<typename N::Annot, false>::run(node, sink);
}

// ---- Deferred folds ----
//
// A step or combine operation takes its accumulated operand either as a value or as a `Deferred` reference. A
// value is computed before the step is called, as any argument is: a right fold with such a step runs from the
// last annotation back and a left fold from the first on, `foldMapAnnot` from the first part on, which is the
// order the deferred fold gives a step that asks for its operand at once, and these walks never nest. A step that
// takes `Deferred<B>&` gets its operand uncomputed, and the walk goes on only where and when the step asks for it:
// a step that never asks ends the fold. (A generic step that takes its operand as `const auto&` is handed the
// `Deferred`; take it by value to have it computed.)

// The right fold handed out one step at a time: each step's second operand is the fold of the annotations after
// its own, deferred.
template <class A, class B, class F>
class DeferredRightFold {
 public:
  template <class N>
  DeferredRightFold(const F& f, B z, const N& node) : f_(f), z_(std::move(z)), walk_(node) {}

  // f(a, the fold of the rest) for the next annotation a; the start value after the last.
  B value() {
    const A* annot = walk_.next();
    if (!annot) return std::move(z_);
    Deferred<B> rest(&DeferredRightFold::valueOf, this);
    return f_(*annot, rest);
  }

 private:
  static B valueOf(void* fold) { return static_cast<DeferredRightFold*>(fold)->value(); }

  const F& f_;
  B z_;
  AnnotWalk<A, false> walk_;
};

// The left fold handed out from the last step back: each step's first operand is the fold of the annotations
// before its own, deferred.
template <class A, class B, class F>
class DeferredLeftFold {
 public:
  template <class N>
  DeferredLeftFold(const F& f, B z, const N& node) : f_(f), z_(std::move(z)), walk_(node) {}

  // f(the fold of the earlier annotations, a) for the next annotation a from the end; the start value before the
  // first.
  B value() {
    const A* annot = walk_.next();
    if (!annot) return std::move(z_);
    Deferred<B> earlier(&DeferredLeftFold::valueOf, this);
    return f_(earlier, *annot);
  }

 private:
  static B valueOf(void* fold) { return static_cast<DeferredLeftFold*>(fold)->value(); }

  const F& f_;
  B z_;
  AnnotWalk<A, false, true> walk_;
};

// `foldr1Annot` (forward) or `foldl1Annot` (`Reverse`) with deferred operands: the walk looks one annotation ahead
// to know whether the current one is the last, which stands alone.
template <class A, class F, bool Reverse>
class DeferredFold1 {
 public:
  template <class N>
  DeferredFold1(const F& f, const N& node) : f_(f), walk_(node) {}

  const A* first() { return walk_.next(); }

  // The fold from `annot` on: `annot` itself when it is the last, else f with the rest deferred.
  A value(const A& annot) {
    const A* following = walk_.next();
    if (!following) return annot;
    Rest rest{this, following};
    Deferred<A> other(&Rest::valueOf, &rest);
    if constexpr (Reverse) {
      return f_(other, annot);
    } else {
      return f_(annot, other);
    }
  }

 private:
  struct Rest {
    DeferredFold1* fold;
    const A* annot;
    static A valueOf(void* raw) {
      auto* rest = static_cast<Rest*>(raw);
      return rest->fold->value(*rest->annot);
    }
  };

  const F& f_;
  AnnotWalk<A, false, Reverse> walk_;
};

// `foldMapAnnot` with both operands of every combination deferred: a part is computed only when the combine
// operation asks for it. Each node's parts are laid out in its frame, so a deferred part is a pointer into a
// frame that outlives it.
template <class A, class M, class Combine, class G>
class DeferredFoldMap {
 public:
  DeferredFoldMap(const M& empty, const Combine& combine, const G& g) : empty_(empty), combine_(combine), g_(g) {}

  // R(node): its parts combined nested to the right, a single part standing alone.
  template <class N>
  M node(const N& node) const {
    Parts parts;
    forEachPart(node, [&](const auto& part) { parts.add(part); });
    if constexpr (hasOwnAnnot<N>) parts.addAnnot(ownAnnot(node));
    return group(parts, 0);
  }

 private:
  // How one part of a node or list is computed: `compute(fold, subject, index)`.
  struct Part {
    M (*compute)(const DeferredFoldMap&, const void*, std::size_t);
    const void* subject;
    std::size_t index;
  };

  // A part bound to its fold: the context of a `Deferred`.
  struct Bound {
    const DeferredFoldMap* fold;
    Part part;
    static M valueOf(void* raw) {
      const auto* bound = static_cast<const Bound*>(raw);
      return bound->part.compute(*bound->fold, bound->part.subject, bound->part.index);
    }
  };

  // A contract has the most parts: four fields and its annotation.
  static constexpr std::size_t maxParts = 5;

  struct Parts {
    Part items[maxParts];
    std::size_t count = 0;

    template <class X>
    void add(const NodePtr<X>& node) {
      items[count++] = Part{&DeferredFoldMap::childPart<X>, node.get(), 0};
    }
    template <class X>
    void add(const std::vector<NodePtr<X>>& list) {
      items[count++] = Part{&DeferredFoldMap::listPart<X>, &list, 0};
    }
    void addAnnot(const A& annot) { items[count++] = Part{&DeferredFoldMap::annotPart, &annot, 0}; }
  };

  // `combine_` of two parts, both deferred.
  M combine(Part first, Part rest) const {
    Bound firstBound{this, first};
    Bound restBound{this, rest};
    Deferred<M> left(&Bound::valueOf, &firstBound);
    Deferred<M> right(&Bound::valueOf, &restBound);
    return combine_(left, right);
  }

  // The parts of a node from `at` on, nested to the right.
  M group(const Parts& parts, std::size_t at) const {
    if (at + 1 == parts.count) return parts.items[at].compute(*this, parts.items[at].subject, parts.items[at].index);
    if (at >= parts.count) return empty_;
    return combine(parts.items[at], Part{&DeferredFoldMap::groupPart, &parts, at + 1});
  }

  static M groupPart(const DeferredFoldMap& fold, const void* parts, std::size_t at) {
    return fold.group(*static_cast<const Parts*>(parts), at);
  }

  static M annotPart(const DeferredFoldMap& fold, const void* annot, std::size_t) {
    return fold.g_(*static_cast<const A*>(annot));
  }

  // A nested node; the empty value when it is absent.
  template <class X>
  static M childPart(const DeferredFoldMap& fold, const void* node, std::size_t) {
    if (!node) return fold.empty_;
    return fold.node(*static_cast<const X*>(node));
  }

  // The items of a list from `at` on, nested to the right onto the empty value.
  template <class X>
  static M listPart(const DeferredFoldMap& fold, const void* items, std::size_t at) {
    const auto& list = *static_cast<const std::vector<NodePtr<X>>*>(items);
    if (at == list.size()) return fold.empty_;
    return fold.combine(Part{&DeferredFoldMap::childPart<X>, list[at].get(), 0},
                        Part{&DeferredFoldMap::listPart<X>, items, at + 1});
  }

  const M& empty_;
  const Combine& combine_;
  const G& g_;
};

// ---- The fold family ----

// Combines `g` of each annotation with `combine`, nested to the right per node and per list, a list closed by
// `empty`: combine(R1, combine(R2, ... combine(Rk, g(annot)))) for a node with the parts R1 ... Rk; a node whose
// only part is its annotation gives g(annot) alone; an absent part gives `empty`. A `combine` that takes two
// `Deferred<M>&` leaves unvisited what it does not ask for.
template <SyntaxNode N, class M, class Combine, class G>
std::decay_t<M> foldMapAnnot(const M& empty, const Combine& combine, const G& g, const N& node) {
  using A = typename N::Annot;
  using Value = std::decay_t<M>;
  if constexpr (std::is_invocable_v<const Combine&, Deferred<Value>&, Deferred<Value>&>) {
    const Value emptyValue = empty;
    return DeferredFoldMap<A, Value, Combine, G>(emptyValue, combine, g).node(node);
  } else {
    struct Sink {
      const Value& emptyValue;
      const Combine& combine;
      const G& g;
      std::vector<Value> values;
      bool leaf(const A& annot) {
        values.push_back(g(annot));
        return true;
      }
      void empty() { values.push_back(emptyValue); }
      void reduce(std::size_t parts) {
        Value result = std::move(values.back());
        values.pop_back();
        for (std::size_t i = 1; i < parts; ++i) {
          result = combine(std::move(values.back()), std::move(result));
          values.pop_back();
        }
        values.push_back(std::move(result));
      }
    } sink{empty, combine, g, {}};
    AnnotWalk<A, true>::run(node, sink);
    if (sink.values.empty()) return empty;
    return std::move(sink.values.back());
  }
}

// `foldMapAnnot` of the annotations themselves, under the monoid `empty`, `combine`.
template <SyntaxNode N, class M, class Combine>
std::decay_t<M> foldAnnot(const M& empty, const Combine& combine, const N& node) {
  return foldMapAnnot(empty, combine, [](const typename N::Annot& annot) -> const auto& { return annot; }, node);
}

// f(a1, f(a2, ... f(an, z))) over the annotations a1 ... an; `z` when there are none. The steps are taken from an
// back to a1, each computed before the next.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldrAnnotStrict(const F& f, B z, const N& node) {
  AnnotWalk<typename N::Annot, false, true> walk(node);
  std::decay_t<B> result = std::move(z);
  while (const auto* annot = walk.next()) result = f(*annot, std::move(result));
  return result;
}

// f(a1, f(a2, ... f(an, z))); `z` when there are none. A step taking `Deferred<B>&` is called first for a1, and
// the walk reaches a later annotation only when the step before it asks for its second operand.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldrAnnot(const F& f, B z, const N& node) {
  using A = typename N::Annot;
  using Value = std::decay_t<B>;
  if constexpr (std::is_invocable_v<const F&, const A&, Deferred<Value>&>) {
    return DeferredRightFold<A, Value, F>(f, std::move(z), node).value();
  } else {
    return foldrAnnotStrict(f, std::move(z), node);
  }
}

// f(... f(f(z, a1), a2) ..., an); `z` when there are none. The steps are taken from a1 on, each computed before
// the next.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldlAnnotStrict(const F& f, B z, const N& node) {
  std::decay_t<B> result = std::move(z);
  forEachAnnot(node, [&](const auto& annot) {
    result = f(std::move(result), annot);
    return true;
  });
  return result;
}

// f(... f(f(z, a1), a2) ..., an); `z` when there are none. A step taking `Deferred<B>&` is called first for an,
// and the walk reaches an earlier annotation only when the step after it asks for its first operand.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldlAnnot(const F& f, B z, const N& node) {
  using A = typename N::Annot;
  using Value = std::decay_t<B>;
  if constexpr (std::is_invocable_v<const F&, Deferred<Value>&, const A&>) {
    return DeferredLeftFold<A, Value, F>(f, std::move(z), node).value();
  } else {
    return foldlAnnotStrict(f, std::move(z), node);
  }
}

// f(a1, f(a2, ... f(an-1, an))); a1 alone without calling f, deferred second operands as in `foldrAnnot`. Only an
// asm body without items has no annotation, and then the program stops.
template <SyntaxNode N, class F>
typename N::Annot foldr1Annot(const F& f, const N& node) {
  using A = typename N::Annot;
  if constexpr (std::is_invocable_v<const F&, const A&, Deferred<A>&>) {
    DeferredFold1<A, F, false> fold(f, node);
    const A* first = fold.first();
    if (!first) fatal("foldr1: empty structure");
    return fold.value(*first);
  } else {
    AnnotWalk<A, false, true> walk(node);
    const A* last = walk.next();
    if (!last) fatal("foldr1: empty structure");
    A result = *last;
    while (const A* annot = walk.next()) result = f(*annot, std::move(result));
    return result;
  }
}

// f(... f(f(a1, a2), a3) ..., an); a1 alone without calling f, deferred first operands as in `foldlAnnot`; stops
// the program when there is no annotation.
template <SyntaxNode N, class F>
typename N::Annot foldl1Annot(const F& f, const N& node) {
  using A = typename N::Annot;
  if constexpr (std::is_invocable_v<const F&, Deferred<A>&, const A&>) {
    DeferredFold1<A, F, true> fold(f, node);
    const A* last = fold.first();
    if (!last) fatal("foldl1: empty structure");
    return fold.value(*last);
  } else {
    std::optional<A> result;
    forEachAnnot(node, [&](const A& annot) {
      if (result) {
        result = f(std::move(*result), annot);
      } else {
        result = annot;
      }
      return true;
    });
    if (!result) fatal("foldl1: empty structure");
    return std::move(*result);
  }
}

// The annotations in visiting order.
template <SyntaxNode N>
std::vector<typename N::Annot> annotList(const N& node) {
  std::vector<typename N::Annot> annots;
  forEachAnnot(node, [&](const auto& annot) {
    annots.push_back(annot);
    return true;
  });
  return annots;
}

// Whether the node holds no annotation: true only for an asm body without items.
template <SyntaxNode N>
bool noAnnot(const N& node) {
  if constexpr (std::is_same_v<N, FuncBody<typename N::Annot>>) {
    const auto* items = node.template getIf<typename N::AsmBody>();
    return items && items->asmItems.empty();
  } else {
    return false;
  }
}

// The number of annotations.
template <SyntaxNode N>
std::int64_t annotCount(const N& node) {
  std::int64_t count = 0;
  forEachAnnot(node, [&](const auto&) {
    ++count;
    return true;
  });
  return count;
}

// Whether `p` holds for some annotation, tested in visiting order up to the first for which it does.
template <SyntaxNode N, class P>
bool anyAnnot(const P& p, const N& node) {
  return !forEachAnnot(node, [&](const auto& annot) { return !static_cast<bool>(p(annot)); });
}

// Whether some annotation a has `value == a`, compared in visiting order up to the first equal one.
template <SyntaxNode N>
bool hasAnnot(const typename N::Annot& value, const N& node) {
  return anyAnnot([&](const auto& annot) { return static_cast<bool>(value == annot); }, node);
}

// The extreme candidate of `node`, combined in the grouping of `foldMapAnnot` with the later operand looked at
// first: of two candidates the earlier survives when `keepEarlier(earlier, later)` holds. Stops the program with
// `emptyMessage` when there is no annotation.
template <SyntaxNode N, class KeepEarlier>
typename N::Annot extremeAnnot(const KeepEarlier& keepEarlier, const N& node, const char* emptyMessage) {
  using A = typename N::Annot;
  struct Sink {
    const KeepEarlier& keepEarlier;
    std::vector<const A*> candidates;  // null: no candidate
    bool leaf(const A& annot) {
      candidates.push_back(&annot);
      return true;
    }
    void empty() { candidates.push_back(nullptr); }
    void reduce(std::size_t) {
      const A* earlier = candidates.back();
      candidates.pop_back();
      const A* later = candidates.back();
      if (!later || (earlier && keepEarlier(*earlier, *later))) candidates.back() = earlier;
    }
  } sink{keepEarlier, {}};
  AnnotWalk<A, true, true>::run(node, sink);
  if (sink.candidates.empty() || !sink.candidates.back()) fatal(emptyMessage);
  return *sink.candidates.back();
}

// The largest annotation by the annotation type's `>=`; the earliest of equal largest ones.
template <SyntaxNode N>
typename N::Annot maxAnnot(const N& node) {
  using A = typename N::Annot;
  return extremeAnnot([](const A& earlier, const A& later) { return static_cast<bool>(earlier >= later); }, node,
                      "maximum: empty structure");
}

// The smallest annotation by the annotation type's `<=`; the earliest of equal smallest ones.
template <SyntaxNode N>
typename N::Annot minAnnot(const N& node) {
  using A = typename N::Annot;
  return extremeAnnot([](const A& earlier, const A& later) { return static_cast<bool>(earlier <= later); }, node,
                      "minimum: empty structure");
}

// The annotations added with their own `+`, in the grouping of `foldMapAnnot`, the integer 0 where it holds the
// empty value.
template <SyntaxNode N>
typename N::Annot sumAnnot(const N& node) {
  using A = typename N::Annot;
  return foldAnnot(static_cast<A>(0), [](const A& left, const A& right) -> A { return left + right; }, node);
}

// The annotations multiplied with their own `*`, in the grouping of `foldMapAnnot`, the integer 1 where it holds
// the empty value.
template <SyntaxNode N>
typename N::Annot productAnnot(const N& node) {
  using A = typename N::Annot;
  return foldAnnot(static_cast<A>(1), [](const A& left, const A& right) -> A { return left * right; }, node);
}

}  // namespace tarnex
