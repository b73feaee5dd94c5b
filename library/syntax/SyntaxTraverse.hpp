#pragma once
// Traversing the annotations of a syntax tree with an effect: `traverseAnnot(f, node)` gives every annotation to
// `f`, which returns an effect yielding the new annotation, combines those effects in the visiting order of the
// folds (SyntaxFold.hpp) and returns one effect that yields the node rebuilt over the new annotations, every other
// field copied. `mapAnnot` (SyntaxMap.hpp) is the same walk with the effect that only carries a value.
//
// The effect kind `K` is a template parameter with four static operations, the only ones the walk calls:
//     K::wrap(v)                 an effect that yields v and does nothing else
//     K::mapResult(g, e)         e, with g applied to its result
//     K::lift2(g, e1, e2)        runs e1, then e2, and yields g(result1, result2)
//     K::apply(ef, e)            runs ef, then e, and yields ef's function applied to e's result
// and `K::ValueOf<E>`, the result type of the effect type E. All effects of one result type T must share one type,
// that of `K::wrap(T)`. The functions handed to `mapResult`, `lift2` and `apply` take their arguments by value and
// may be called more than once.
//
// Per node, the effects of the fields that hold annotations come in field order, the node's own annotation (`f`
// of it) last: one effect is mapped, two are lifted, three or more are lifted by the first two and then applied one
// by one. A list is lift2(prepend, x1, lift2(prepend, x2, ... wrap(empty))); an absent optional part is
// wrap(absent), a present one mapResult(make present, its effect). `f` is called in visiting order, once per
// annotation. The walk runs on an explicit stack, so no nesting depth overflows the C++ stack (a deferred effect
// kind that nests its effects still runs them at the depth of the tree).

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "syntax/Syntax.hpp"
#include "syntax/SyntaxFold.hpp"

namespace tarnex {

// The node type `N` over the annotation `B` instead of its own.
template <class N, class B>
struct ReannotatedNode;
template <template <class> class Node, class A, class B>
struct ReannotatedNode<Node<A>, B> {
  using type = Node<B>;
};
template <class N, class B>
using Reannotated = typename ReannotatedNode<N, B>::type;

// A list being built by prepending, held back to front so that each prepend is a push_back.
template <class T>
struct ReversedList {
  std::vector<T> items;
};

// A function awaiting `Remaining` more results; called with one, it yields the function awaiting the rest, or, at
// the last, `build` of all results in order.
template <std::size_t Remaining, class Build, class... Have>
struct AwaitingResults {
  Build build;
  std::tuple<Have...> have;

  // Called as an lvalue it copies what it holds, so that an effect kind may call it again.
  template <class X>
  auto operator()(X next) const& {
    if constexpr (Remaining == 1) {
      return std::apply([&](const Have&... h) { return build(h..., std::move(next)); }, have);
    } else {
      return AwaitingResults<Remaining - 1, Build, Have..., X>{
          build, std::tuple_cat(have, std::tuple<X>(std::move(next)))};
    }
  }
  template <class X>
  auto operator()(X next) && {
    if constexpr (Remaining == 1) {
      return std::apply([&](Have&... h) { return build(std::move(h)..., std::move(next)); }, have);
    } else {
      return AwaitingResults<Remaining - 1, Build, Have..., X>{
          std::move(build), std::tuple_cat(std::move(have), std::tuple<X>(std::move(next)))};
    }
  }
};

// The rebuilding walk of one tree: visits each node before its parts, finishes it after them, and keeps the
// finished parts' effects on one stack per node type until their parent takes them. It depends on the annotation
// type, not on the root's node type, so one instantiation serves trees rooted at every node type.
template <class K, class F, class A>
class AnnotTraversal {
  using B = typename K::template ValueOf<std::invoke_result_t<const F&, const A&>>;
  template <class T>
  using Eff = decltype(K::wrap(std::declval<T>()));
  template <class N>
  using Out = Reannotated<N, B>;

 public:
  explicit AnnotTraversal(const F& f) : f_(f) {}

  template <class Root>
  Eff<Out<Root>> run(const Root& root) {
    tasks_.push_back(Visit<Root>{&root});
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      tasks_.pop_back();
      std::visit([&](const auto& t) { step(t); }, task);
    }
    return std::move(*std::get<std::optional<Eff<Out<Root>>>>(results_));
  }

 private:
  template <class N>
  struct Visit {
    const N* node;
  };
  template <class N>
  struct Finish {
    const N* node;
  };
  using Task = std::variant<Visit<Expr<A>>, Visit<Statement<A>>, Visit<Param<A>>, Visit<Static<A>>,
                            Visit<Constructor<A>>, Visit<Asm<A>>, Visit<FuncBody<A>>, Visit<Function<A>>,
                            Visit<Contract<A>>, Visit<Program<A>>, Finish<Expr<A>>, Finish<Statement<A>>,
                            Finish<Param<A>>, Finish<Static<A>>, Finish<Constructor<A>>, Finish<Asm<A>>,
                            Finish<FuncBody<A>>, Finish<Function<A>>, Finish<Contract<A>>, Finish<Program<A>>>;
  using Stacks = std::tuple<std::vector<Eff<NodePtr<Out<Expr<A>>>>>, std::vector<Eff<NodePtr<Out<Statement<A>>>>>,
                            std::vector<Eff<NodePtr<Out<Param<A>>>>>, std::vector<Eff<NodePtr<Out<Static<A>>>>>,
                            std::vector<Eff<NodePtr<Out<Constructor<A>>>>>, std::vector<Eff<NodePtr<Out<Asm<A>>>>>,
                            std::vector<Eff<NodePtr<Out<FuncBody<A>>>>>, std::vector<Eff<NodePtr<Out<Function<A>>>>>,
                            std::vector<Eff<NodePtr<Out<Contract<A>>>>>>;

  using Results = std::tuple<std::optional<Eff<Out<Expr<A>>>>, std::optional<Eff<Out<Statement<A>>>>,
                             std::optional<Eff<Out<Param<A>>>>, std::optional<Eff<Out<Static<A>>>>,
                             std::optional<Eff<Out<Constructor<A>>>>, std::optional<Eff<Out<Asm<A>>>>,
                             std::optional<Eff<Out<FuncBody<A>>>>, std::optional<Eff<Out<Function<A>>>>,
                             std::optional<Eff<Out<Contract<A>>>>, std::optional<Eff<Out<Program<A>>>>>;

  template <class N>
  std::vector<Eff<NodePtr<Out<N>>>>& stack() {
    return std::get<std::vector<Eff<NodePtr<Out<N>>>>>(stacks_);
  }

  // ---- Visiting: a node's finish comes after all of its parts, which are visited first to last ----

  template <class N>
  void step(const Visit<N>& visit) {
    tasks_.push_back(Finish<N>{visit.node});
    const std::size_t first = tasks_.size();
    forEachPart(*visit.node, [&](const auto& field) { part(field); });
    std::reverse(tasks_.begin() + static_cast<std::ptrdiff_t>(first), tasks_.end());
  }

  template <class N>
  void part(const NodePtr<N>& node) {
    if (node) tasks_.push_back(Visit<N>{node.get()});
  }
  template <class N>
  void part(const std::vector<NodePtr<N>>& nodes) {
    for (const auto& node : nodes) part(node);
  }

  // ---- Taking the finished parts back, in field order ----
  // A node's parts were finished first to last, so the last part's effect is on top of its stack: a finish takes
  // its fields from the last to the first.

  template <class N>
  Eff<NodePtr<Out<N>>> takeOne() {
    auto& s = stack<N>();
    Eff<NodePtr<Out<N>>> effect = std::move(s.back());
    s.pop_back();
    return effect;
  }

  // An optional part: wrap(absent), or mapResult(make present, its effect).
  template <class N>
  Eff<NodePtr<Out<N>>> takeOptional(const NodePtr<N>& node) {
    if (!node) return K::wrap(NodePtr<Out<N>>());
    return K::mapResult([](NodePtr<Out<N>> present) { return present; }, takeOne<N>());
  }

  // A list: lift2(prepend, x1, lift2(prepend, x2, ... wrap(empty))). The entries of a list of optional statements
  // (`optionalEntries`) take the optional rule.
  template <class N>
  Eff<ReversedList<NodePtr<Out<N>>>> takeList(const std::vector<NodePtr<N>>& nodes, bool optionalEntries = false) {
    using Item = NodePtr<Out<N>>;
    Eff<ReversedList<Item>> list = K::wrap(ReversedList<Item>{});
    const auto prepend = [](Item item, ReversedList<Item> rest) {
      rest.items.push_back(std::move(item));
      return rest;
    };
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      list = K::lift2(prepend, optionalEntries ? takeOptional(*it) : takeOne<N>(), std::move(list));
    }
    return list;
  }

  template <class T>
  static std::vector<T> inOrder(ReversedList<T> list) {
    return std::vector<T>(std::make_move_iterator(list.items.rbegin()), std::make_move_iterator(list.items.rend()));
  }

  // ---- Combining a node's effects ----

  template <class Build, class E1>
  static auto combine(Build build, E1 e1) {
    return K::mapResult(std::move(build), std::move(e1));
  }
  template <class Build, class E1, class E2>
  static auto combine(Build build, E1 e1, E2 e2) {
    return K::lift2(std::move(build), std::move(e1), std::move(e2));
  }
  template <class Build, class E1, class E2, class E3, class... Es>
  static auto combine(Build build, E1 e1, E2 e2, E3 e3, Es... es) {
    auto firstTwo = [build](auto r1, auto r2) {
      return AwaitingResults<1 + sizeof...(Es), Build, decltype(r1), decltype(r2)>{
          build, std::tuple<decltype(r1), decltype(r2)>(std::move(r1), std::move(r2))};
    };
    return applyEach(K::lift2(std::move(firstTwo), std::move(e1), std::move(e2)), std::move(e3), std::move(es)...);
  }
  template <class P, class E1, class... Es>
  static auto applyEach(P partial, E1 e1, Es... es) {
    if constexpr (sizeof...(Es) == 0) {
      return K::apply(std::move(partial), std::move(e1));
    } else {
      return applyEach(K::apply(std::move(partial), std::move(e1)), std::move(es)...);
    }
  }

  // Hands a finished node's effect to its parent, or keeps it as the result when the node is the root. `build`
  // yields the node by value; the node argument only names its type.
  template <class N, class Build, class... Es>
  void finishWith(const N&, const Build& build, Es... effects) {
    // The root's finish is the first task pushed and the last one taken.
    if (tasks_.empty()) {
      std::get<std::optional<Eff<Out<N>>>>(results_).emplace(combine(build, std::move(effects)...));
      return;
    }
    if constexpr (!std::is_same_v<N, Program<A>>) {
      auto shared = [build](auto... results) { return share<Out<N>>(build(std::move(results)...)); };
      stack<N>().push_back(combine(std::move(shared), std::move(effects)...));
    }
  }

  Eff<B> own(const A& annot) { return f_(annot); }

  // ---- Finishing each node type ----

  void step(const Finish<Expr<A>>& finish) {
    using E = Expr<A>;
    using O = Out<E>;
    const E& node = *finish.node;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, typename E::BoolConst>) {
            finishWith(node, [x = v.boolVal](B b) { return O(typename O::BoolConst{x, std::move(b)}); }, own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::IntConst>) {
            finishWith(node, [x = v.intVal](B b) { return O(typename O::IntConst{x, std::move(b)}); }, own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::BytesConst>) {
            finishWith(node, [x = v.bytesVal](B b) { return O(typename O::BytesConst{x, std::move(b)}); },
                       own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::Var>) {
            finishWith(node, [x = v.variableName](B b) { return O(typename O::Var{x, std::move(b)}); }, own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::ArrayConst>) {
            auto items = takeList(v.arrayVal);
            finishWith(
                node, [](auto list, B b) { return O(typename O::ArrayConst{inOrder(std::move(list)), std::move(b)}); },
                std::move(items), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::ArrayIndex>) {
            auto index = takeOne<E>();
            auto array = takeOne<E>();
            finishWith(
                node,
                [](ExprPtr<B> a, ExprPtr<B> i, B b) {
                  return O(typename O::ArrayIndex{std::move(a), std::move(i), std::move(b)});
                },
                std::move(array), std::move(index), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::Slice>) {
            auto end = takeOptional(v.sliceEnd);
            auto start = takeOptional(v.sliceStart);
            auto array = takeOne<E>();
            finishWith(
                node,
                [](ExprPtr<B> a, ExprPtr<B> s, ExprPtr<B> e, B b) {
                  return O(typename O::Slice{std::move(a), std::move(s), std::move(e), std::move(b)});
                },
                std::move(array), std::move(start), std::move(end), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::UnaryExpr>) {
            finishWith(
                node,
                [op = v.unaryOp](ExprPtr<B> e, B b) { return O(typename O::UnaryExpr{op, std::move(e), std::move(b)}); },
                takeOne<E>(), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::BinaryExpr>) {
            auto right = takeOne<E>();
            auto left = takeOne<E>();
            finishWith(
                node,
                [op = v.binaryOp](ExprPtr<B> l, ExprPtr<B> r, B b) {
                  return O(typename O::BinaryExpr{op, std::move(l), std::move(r), std::move(b)});
                },
                std::move(left), std::move(right), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::TernaryExpr>) {
            auto otherwise = takeOne<E>();
            auto then = takeOne<E>();
            auto cond = takeOne<E>();
            finishWith(
                node,
                [](ExprPtr<B> c, ExprPtr<B> t, ExprPtr<B> e, B b) {
                  return O(typename O::TernaryExpr{std::move(c), std::move(t), std::move(e), std::move(b)});
                },
                std::move(cond), std::move(then), std::move(otherwise), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename E::Call>) {
            auto args = takeList(v.callParams);
            finishWith(
                node,
                [name = v.callFunc](auto list, B b) {
                  return O(typename O::Call{name, inOrder(std::move(list)), std::move(b)});
                },
                std::move(args), own(v.annot));
          } else {
            static_assert(std::is_same_v<V, typename E::Dispatch>);
            auto args = takeList(v.dispatchParams);
            finishWith(
                node,
                [object = v.dispatchContract, method = v.dispatchMethod](auto list, B b) {
                  return O(typename O::Dispatch{object, method, inOrder(std::move(list)), std::move(b)});
                },
                std::move(args), own(v.annot));
          }
        },
        node.variant());
  }

  void step(const Finish<Statement<A>>& finish) {
    using E = Expr<A>;
    using St = Statement<A>;
    using O = Out<St>;
    const St& node = *finish.node;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, typename St::Declare>) {
            finishWith(
                node,
                [type = v.declareType, name = v.declareVar](ExprPtr<B> e, B b) {
                  return O(typename O::Declare{type, name, std::move(e), std::move(b)});
                },
                takeOne<E>(), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::New>) {
            auto args = takeList(v.newParams);
            finishWith(
                node,
                [left = v.contractTypeL, name = v.newObj, right = v.contractTypeR](auto list, B b) {
                  return O(typename O::New{left, name, right, inOrder(std::move(list)), std::move(b)});
                },
                std::move(args), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::Assign>) {
            finishWith(
                node,
                [name = v.assignVar, index = v.assignIndex](ExprPtr<B> e, B b) {
                  return O(typename O::Assign{name, index, std::move(e), std::move(b)});
                },
                takeOne<E>(), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::Require>) {
            finishWith(
                node, [](ExprPtr<B> e, B b) { return O(typename O::Require{std::move(e), std::move(b)}); },
                takeOne<E>(), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::Exit>) {
            finishWith(
                node, [](ExprPtr<B> e, B b) { return O(typename O::Exit{std::move(e), std::move(b)}); }, takeOne<E>(),
                own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::If>) {
            auto otherwise = takeOptional(v.ifFalseBranch);
            auto then = takeOne<St>();
            auto cond = takeOne<E>();
            finishWith(
                node,
                [](ExprPtr<B> c, StatementPtr<B> t, StatementPtr<B> e, B b) {
                  return O(typename O::If{std::move(c), std::move(t), std::move(e), std::move(b)});
                },
                std::move(cond), std::move(then), std::move(otherwise), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::Block>) {
            auto stmts = takeList(v.blockStmts, true);
            finishWith(
                node, [](auto list, B b) { return O(typename O::Block{inOrder(std::move(list)), std::move(b)}); },
                std::move(stmts), own(v.annot));
          } else if constexpr (std::is_same_v<V, typename St::Loop>) {
            auto body = takeOne<St>();
            auto count = takeOne<E>();
            finishWith(
                node,
                [](ExprPtr<B> c, StatementPtr<B> s, B b) {
                  return O(typename O::Loop{std::move(c), std::move(s), std::move(b)});
                },
                std::move(count), std::move(body), own(v.annot));
          } else {
            static_assert(std::is_same_v<V, typename St::CodeSeparator>);
            finishWith(node, [](B b) { return O(typename O::CodeSeparator{std::move(b)}); }, own(v.annot));
          }
        },
        node.variant());
  }

  void step(const Finish<Param<A>>& finish) {
    const Param<A>& node = *finish.node;
    finishWith(
        node, [type = node.paramType, name = node.paramName](B b) { return Out<Param<A>>{type, name, std::move(b)}; },
        own(node.annot));
  }

  void step(const Finish<Asm<A>>& finish) {
    using O = Out<Asm<A>>;
    const Asm<A>& node = *finish.node;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, typename Asm<A>::Operator>) {
            finishWith(node, [x = v.opName](B b) { return O(typename O::Operator{x, std::move(b)}); }, own(v.annot));
          } else if constexpr (std::is_same_v<V, typename Asm<A>::Operand>) {
            finishWith(node, [x = v.bytes](B b) { return O(typename O::Operand{x, std::move(b)}); }, own(v.annot));
          } else {
            finishWith(node, [x = v.varName](B b) { return O(typename O::CtorVar{x, std::move(b)}); }, own(v.annot));
          }
        },
        node.variant());
  }

  void step(const Finish<Static<A>>& finish) {
    const Static<A>& node = *finish.node;
    finishWith(
        node,
        [type = node.staticType, name = node.staticName](ExprPtr<B> e, B b) {
          return Out<Static<A>>{type, name, std::move(e), std::move(b)};
        },
        takeOne<Expr<A>>(), own(node.annot));
  }

  void step(const Finish<Constructor<A>>& finish) {
    const Constructor<A>& node = *finish.node;
    auto body = takeList(node.ctorBody, true);
    auto params = takeList(node.ctorParams);
    finishWith(
        node,
        [](auto ps, auto ss, B b) {
          return Out<Constructor<A>>{inOrder(std::move(ps)), inOrder(std::move(ss)), std::move(b)};
        },
        std::move(params), std::move(body), own(node.annot));
  }

  void step(const Finish<FuncBody<A>>& finish) {
    using O = Out<FuncBody<A>>;
    const FuncBody<A>& node = *finish.node;
    if (const auto* regular = node.template getIf<typename FuncBody<A>::RegularBody>()) {
      auto returned = takeOne<Expr<A>>();
      auto stmts = takeList(regular->bodyStmts, true);
      finishWith(
          node,
          [](auto list, ExprPtr<B> e) { return O(typename O::RegularBody{inOrder(std::move(list)), std::move(e)}); },
          std::move(stmts), std::move(returned));
    } else {
      finishWith(
          node, [](auto list) { return O(typename O::AsmBody{inOrder(std::move(list))}); },
          takeList(node.template getIf<typename FuncBody<A>::AsmBody>()->asmItems));
    }
  }

  void step(const Finish<Function<A>>& finish) {
    const Function<A>& node = *finish.node;
    auto body = takeOne<FuncBody<A>>();
    auto params = takeList(node.funcParams);
    finishWith(
        node,
        [name = node.funcName, type = node.funcReturnType, visibility = node.funcVisibility,
         isStatic = node.funcStatic](auto ps, FuncBodyPtr<B> body, B b) {
          return Out<Function<A>>{name, inOrder(std::move(ps)), type, std::move(body), visibility, isStatic,
                                  std::move(b)};
        },
        std::move(params), std::move(body), own(node.annot));
  }

  void step(const Finish<Contract<A>>& finish) {
    const Contract<A>& node = *finish.node;
    auto functions = takeList(node.contractFunctions);
    auto ctor = takeOptional(node.contractConstructor);
    auto statics = takeList(node.contractStatics);
    auto params = takeList(node.contractParams);
    finishWith(
        node,
        [name = node.contractName](auto ps, auto ss, ConstructorPtr<B> c, auto fs, B b) {
          return Out<Contract<A>>{name, inOrder(std::move(ps)), inOrder(std::move(ss)), std::move(c),
                                  inOrder(std::move(fs)), std::move(b)};
        },
        std::move(params), std::move(statics), std::move(ctor), std::move(functions), own(node.annot));
  }

  void step(const Finish<Program<A>>& finish) {
    const Program<A>& node = *finish.node;
    finishWith(
        node,
        [imports = node.programImports](auto cs, B b) {
          return Out<Program<A>>{imports, inOrder(std::move(cs)), std::move(b)};
        },
        takeList(node.programContracts), own(node.annot));
  }

  const F& f_;
  std::vector<Task> tasks_;
  Stacks stacks_;
  Results results_;
};

// The effect kinds that can also bind a further effect to a result, which the `M` forms require (and never use);
// such a kind says so with `static constexpr bool binds = true`.
template <class K>
concept BindingEffect = requires {
  requires K::binds;
};

// The effect that yields `node` rebuilt over the results of `f` on its annotations, combined in visiting order.
template <class K, SyntaxNode N, class F>
auto traverseAnnot(const F& f, const N& node) {
  return AnnotTraversal<K, F, typename N::Annot>(f).run(node);
}

// The callback of `sequenceAnnot`: each annotation as it is.
struct SameAnnot {
  template <class T>
  T operator()(const T& annot) const {
    return annot;
  }
};

// `traverseAnnot` of a node whose annotations are effects: their results become the annotations.
template <class K, SyntaxNode N>
auto sequenceAnnot(const N& node) {
  return traverseAnnot<K>(SameAnnot{}, node);
}

// `traverseAnnot` for an effect kind that can also bind; binding is not used.
template <class K, SyntaxNode N, class F>
  requires BindingEffect<K>
auto traverseAnnotM(const F& f, const N& node) {
  return traverseAnnot<K>(f, node);
}

// `sequenceAnnot` for an effect kind that can also bind.
template <class K, SyntaxNode N>
  requires BindingEffect<K>
auto sequenceAnnotM(const N& node) {
  return sequenceAnnot<K>(node);
}

}  // namespace tarnex
