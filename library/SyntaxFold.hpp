#pragma once
// Folds over the annotations of a syntax tree, in the visiting order that also orders the reported compile errors:
// a node's fields in declaration order (lists item by item, optional values only when present, nested nodes with
// their whole order) and the node's own annotation last. In a contract: the properties, each static, the
// constructor, the functions, then the contract; a program visits its contracts, then itself.
//
// Every operation takes the node last and works for all ten node types. The folds are eager: `foldrAnnot` computes
// the fold of the later annotations before it calls its step on an earlier one. All walks run on an explicit stack,
// so no nesting depth overflows the C++ stack.
//
// `foldrAnnot` prepends: to collect annotations in visiting order into a `std::vector`, use `toListAnnot` or
// `foldlAnnot` with `push_back` rather than inserting at the front, which is quadratic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Syntax.hpp"
#include "support/Fatal.hpp"
#include "support/Prefetch.hpp"

namespace tarnex {

// True for the ten annotated node types.
template <class N>
inline constexpr bool isSyntaxNode = false;
template <class A>
inline constexpr bool isSyntaxNode<Expr<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Statement<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Param<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Static<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Constructor<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Asm<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<FuncBody<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Function<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Contract<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Program<A>> = true;

template <class N>
concept SyntaxNode = isSyntaxNode<N>;

// ---- The parts of a node ----

// Calls `visit(field)` for each field of `node` that holds annotations, in declaration order: a nested node as its
// `NodePtr` (null when an optional part is absent), a list as its vector. The node's own annotation is not among
// them (`ownAnnot`). This is the one list of a node's annotated parts that the folds and the traversal walk.
template <class A, class Visit>
void forEachPart(const Expr<A>& expr, Visit&& visit) {
  using E = Expr<A>;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename E::ArrayConst>) {
          visit(v.arrayVal);
        } else if constexpr (std::is_same_v<V, typename E::ArrayIndex>) {
          visit(v.arrayRef);
          visit(v.arrayIdx);
        } else if constexpr (std::is_same_v<V, typename E::Slice>) {
          visit(v.sliceArray);
          visit(v.sliceStart);
          visit(v.sliceEnd);
        } else if constexpr (std::is_same_v<V, typename E::UnaryExpr>) {
          visit(v.uExpr);
        } else if constexpr (std::is_same_v<V, typename E::BinaryExpr>) {
          visit(v.lExpr);
          visit(v.rExpr);
        } else if constexpr (std::is_same_v<V, typename E::TernaryExpr>) {
          visit(v.ternaryCond);
          visit(v.ternaryTrueBranch);
          visit(v.ternaryFalseBranch);
        } else if constexpr (std::is_same_v<V, typename E::Call>) {
          visit(v.callParams);
        } else if constexpr (std::is_same_v<V, typename E::Dispatch>) {
          visit(v.dispatchParams);
        }
      },
      expr.variant());
}

template <class A, class Visit>
void forEachPart(const Statement<A>& stmt, Visit&& visit) {
  using St = Statement<A>;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename St::Declare>) {
          visit(v.declareExpr);
        } else if constexpr (std::is_same_v<V, typename St::New>) {
          visit(v.newParams);
        } else if constexpr (std::is_same_v<V, typename St::Assign>) {
          visit(v.assignExpr);
        } else if constexpr (std::is_same_v<V, typename St::Require>) {
          visit(v.verifyExpr);
        } else if constexpr (std::is_same_v<V, typename St::Exit>) {
          visit(v.statusExpr);
        } else if constexpr (std::is_same_v<V, typename St::If>) {
          visit(v.ifCond);
          visit(v.ifTrueBranch);
          visit(v.ifFalseBranch);
        } else if constexpr (std::is_same_v<V, typename St::Block>) {
          visit(v.blockStmts);
        } else if constexpr (std::is_same_v<V, typename St::Loop>) {
          visit(v.loopCount);
          visit(v.loopBody);
        }
      },
      stmt.variant());
}

template <class A, class Visit>
void forEachPart(const Param<A>&, Visit&&) {}

template <class A, class Visit>
void forEachPart(const Asm<A>&, Visit&&) {}

template <class A, class Visit>
void forEachPart(const Static<A>& stat, Visit&& visit) {
  visit(stat.staticExpr);
}

template <class A, class Visit>
void forEachPart(const Constructor<A>& ctor, Visit&& visit) {
  visit(ctor.ctorParams);
  visit(ctor.ctorBody);
}

// A regular body: its statements and its returned expression; an asm body: its items.
template <class A, class Visit>
void forEachPart(const FuncBody<A>& body, Visit&& visit) {
  if (const auto* regular = body.template getIf<typename FuncBody<A>::RegularBody>()) {
    visit(regular->bodyStmts);
    visit(regular->bodyReturn);
  } else {
    visit(body.template getIf<typename FuncBody<A>::AsmBody>()->asmItems);
  }
}

template <class A, class Visit>
void forEachPart(const Function<A>& func, Visit&& visit) {
  visit(func.funcParams);
  visit(func.funcBody);
}

template <class A, class Visit>
void forEachPart(const Contract<A>& contract, Visit&& visit) {
  visit(contract.contractParams);
  visit(contract.contractStatics);
  visit(contract.contractConstructor);
  visit(contract.contractFunctions);
}

template <class A, class Visit>
void forEachPart(const Program<A>& program, Visit&& visit) {
  visit(program.programContracts);
}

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

// The numeric operations that `sumAnnot` and `productAnnot` need of an annotation type; this default uses the
// type's own `+`, `*` and conversion from an integer.
template <class A>
struct NumericOps {
  A add(const A& left, const A& right) const { return left + right; }
  A multiply(const A& left, const A& right) const { return left * right; }
  A fromInteger(long value) const { return A(value); }
};

// The walk of one node's annotations in visiting order. Besides each annotation (`leaf`) it reports, when
// `Grouped`, the shape in which `foldMapAnnot` combines them: a node's parts, and a list's items followed by the
// empty value (`empty`), are closed by `reduce(k)`, which combines the last k results nested to the right; a node
// or list with a single part needs no `reduce`. A sink's `leaf` returns false to stop the walk.
template <class A, bool Grouped>
class AnnotWalk {
 public:
  // Walks `root` into `sink`; false when the sink stopped the walk.
  template <class N, class Sink>
  static bool run(const N& root, Sink& sink) {
    AnnotWalk walk;
    walk.expand(root);
    walk.pushSteps();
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
        std::visit(
            [&](const auto& node) {
              if constexpr (std::is_pointer_v<std::decay_t<decltype(node)>>) walk.expand(*node);
            },
            task);
        walk.pushSteps();
      }
    }
    return true;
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

  // Moves the steps of the node just expanded onto the task stack, so that the first is run first.
  void pushSteps() {
    tasks_.insert(tasks_.end(), steps_.rbegin(), steps_.rend());
    steps_.clear();
  }

  void leaf(const A& annot) { steps_.push_back(Leaf{&annot}); }

  void empty() {
    if constexpr (Grouped) steps_.push_back(Empty{});
  }

  void reduce(std::size_t parts) {
    if constexpr (Grouped) {
      if (parts > 1) steps_.push_back(Reduce{parts});
    }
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
    for (const auto& item : items) child(item);
    empty();
    reduce(items.size() + 1);
  }

  // A node's parts in field order, then its own annotation, closed as one group.
  template <class N>
  void expand(const N& node) {
    std::size_t parts = 0;
    forEachPart(node, [&](const auto& part) {
      add(part);
      ++parts;
    });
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

// The addresses of the annotations of `node` in visiting order.
template <SyntaxNode N>
std::vector<const typename N::Annot*> annotPointers(const N& node) {
  std::vector<const typename N::Annot*> annots;
  forEachAnnot(node, [&](const auto& annot) {
    annots.push_back(&annot);
    return true;
  });
  return annots;
}

// ---- The fold family ----

// Combines `g` of each annotation with `combine`, nested to the right per node and per list, a list closed by
// `empty`: combine(R1, combine(R2, ... combine(Rk, g(annot)))) for a node with the parts R1 ... Rk; a node whose
// only part is its annotation gives g(annot) alone; an absent part gives `empty`.
template <SyntaxNode N, class M, class Combine, class G>
std::decay_t<M> foldMapAnnot(const M& empty, const Combine& combine, const G& g, const N& node) {
  using Value = std::decay_t<M>;
  struct Sink {
    const Value& emptyValue;
    const Combine& combine;
    const G& g;
    std::vector<Value> values;
    bool leaf(const typename N::Annot& annot) {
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
  AnnotWalk<typename N::Annot, true>::run(node, sink);
  if (sink.values.empty()) return empty;
  return std::move(sink.values.back());
}

// `foldMapAnnot` of the annotations themselves.
template <SyntaxNode N, class M, class Combine>
std::decay_t<M> foldAnnot(const M& empty, const Combine& combine, const N& node) {
  return foldMapAnnot(empty, combine, [](const typename N::Annot& annot) { return annot; }, node);
}

// f(a1, f(a2, ... f(an, z))) over the annotations a1 ... an in visiting order; `z` when there are none. The steps
// are taken from an back to a1.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldrAnnot(const F& f, B z, const N& node) {
  const auto annots = annotPointers(node);
  std::decay_t<B> result = std::move(z);
  for (auto it = annots.rbegin(); it != annots.rend(); ++it) result = f(**it, std::move(result));
  return result;
}

// The same value as `foldrAnnot`, each step computed before the next.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldrStrictAnnot(const F& f, B z, const N& node) {
  return foldrAnnot(f, std::move(z), node);
}

// f(... f(f(z, a1), a2) ..., an); `z` when there are none. The steps are taken from a1 on.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldlAnnot(const F& f, B z, const N& node) {
  std::decay_t<B> result = std::move(z);
  forEachAnnot(node, [&](const auto& annot) {
    result = f(std::move(result), annot);
    return true;
  });
  return result;
}

// The same value as `foldlAnnot`, each step computed before the next.
template <SyntaxNode N, class F, class B>
std::decay_t<B> foldlStrictAnnot(const F& f, B z, const N& node) {
  return foldlAnnot(f, std::move(z), node);
}

// f(a1, f(a2, ... f(an-1, an))); a1 alone without calling f. Only an asm body without items has no annotation,
// and then the program stops.
template <SyntaxNode N, class F>
typename N::Annot foldr1Annot(const F& f, const N& node) {
  using A = typename N::Annot;
  const auto annots = annotPointers(node);
  if (annots.empty()) fatal("foldr1: empty structure");
  A result = *annots.back();
  for (std::size_t i = annots.size() - 1; i-- > 0;) result = f(*annots[i], std::move(result));
  return result;
}

// f(... f(f(a1, a2), a3) ..., an); a1 alone without calling f; stops the program when there is no annotation.
template <SyntaxNode N, class F>
typename N::Annot foldl1Annot(const F& f, const N& node) {
  using A = typename N::Annot;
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

// The annotations in visiting order.
template <SyntaxNode N>
std::vector<typename N::Annot> toListAnnot(const N& node) {
  std::vector<typename N::Annot> annots;
  forEachAnnot(node, [&](const auto& annot) {
    annots.push_back(annot);
    return true;
  });
  return annots;
}

// Whether the node holds no annotation: true only for an asm body without items.
template <SyntaxNode N>
bool isEmptyAnnot(const N& node) {
  if constexpr (std::is_same_v<N, FuncBody<typename N::Annot>>) {
    const auto* items = node.template getIf<typename N::AsmBody>();
    return items && items->asmItems.empty();
  } else {
    return false;
  }
}

// The number of annotations.
template <SyntaxNode N>
std::int64_t countAnnot(const N& node) {
  std::int64_t count = 0;
  forEachAnnot(node, [&](const auto&) {
    ++count;
    return true;
  });
  return count;
}

// Whether eq(value, a) holds for some annotation a, tested in visiting order up to the first that holds.
template <SyntaxNode N, class Eq>
bool containsAnnot(const Eq& eq, const typename N::Annot& value, const N& node) {
  return !forEachAnnot(node, [&](const auto& annot) { return !eq(value, annot); });
}

// The earliest extreme annotation under `less`, combined in the shape of `foldMapAnnot`; `keepLeft(l, r)` decides
// which of two candidates survives.
template <SyntaxNode N, class KeepLeft>
typename N::Annot extremeAnnot(const KeepLeft& keepLeft, const N& node, const char* emptyMessage) {
  using A = typename N::Annot;
  const A* none = nullptr;
  const A* best = foldMapAnnot(
      none,
      [&](const A* left, const A* right) -> const A* {
        if (!right) return left;
        if (!left) return right;
        return keepLeft(*left, *right) ? left : right;
      },
      [](const A& annot) { return &annot; }, node);
  if (!best) fatal(emptyMessage);
  return *best;
}

// The largest annotation under the ordering `less`; the earliest of equal largest ones wins.
template <SyntaxNode N, class Less>
typename N::Annot maxAnnot(const Less& less, const N& node) {
  using A = typename N::Annot;
  return extremeAnnot([&](const A& left, const A& right) { return !less(left, right); }, node,
                      "maximum: empty structure");
}

// The smallest annotation under the ordering `less`; the earliest of equal smallest ones wins.
template <SyntaxNode N, class Less>
typename N::Annot minAnnot(const Less& less, const N& node) {
  using A = typename N::Annot;
  return extremeAnnot([&](const A& left, const A& right) { return !less(right, left); }, node,
                      "minimum: empty structure");
}

// `foldMapAnnot` with the annotations themselves, `num.add` and the integer 0.
template <SyntaxNode N, class Num>
typename N::Annot sumAnnot(const Num& num, const N& node) {
  using A = typename N::Annot;
  return foldAnnot(num.fromInteger(0), [&](const A& left, const A& right) { return num.add(left, right); }, node);
}

// `foldMapAnnot` with the annotations themselves, `num.multiply` and the integer 1.
template <SyntaxNode N, class Num>
typename N::Annot productAnnot(const Num& num, const N& node) {
  using A = typename N::Annot;
  return foldAnnot(num.fromInteger(1), [&](const A& left, const A& right) { return num.multiply(left, right); },
                   node);
}

// The right fold of a program's annotations: the compile pipeline collects the checked program's results with it,
// so its order is the order of the reported errors.
template <class A, class F, class B>
std::decay_t<B> foldProgram(const F& f, B z, const Program<A>& program) {
  return foldrAnnot(f, std::move(z), program);
}

}  // namespace tarnex
