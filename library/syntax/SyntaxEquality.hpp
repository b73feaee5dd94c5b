#pragma once
// Structural equality of syntax-tree nodes, annotations included. The caller passes the annotation equality
// `eq(left, right)`; it is called only once every other field of the two nodes has matched, so the annotations of
// children are compared before their parent's, depth first in field order, and the first difference ends the
// comparison. The comparison runs on an explicit stack, so any nesting depth is safe. `==` and `!=` of two nodes
// compare their annotations with the annotation type's own `==`.

#include <algorithm>
#include <concepts>
#include <functional>
#include <tuple>
#include <variant>
#include <vector>

#include "syntax/Syntax.hpp"
#include "syntax/SyntaxFold.hpp"

namespace tarnex {

// Compares two trees in lockstep. Each node pair is expanded into the steps of its fields (`fieldsOf`,
// SyntaxFields.hpp) in declaration order (plain field checks, child pairs, the annotation pair last), which are then
// run in that order.
template <class A, class Eq>
class NodeEquality {
 public:
  explicit NodeEquality(const Eq& eq) : eq_(eq) {}

  // Whether `left` and `right` are structurally equal.
  template <class N>
  bool equal(const N& left, const N& right) {
    tasks_.clear();
    tasks_.push_back(Pair<N>{&left, &right});
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      tasks_.pop_back();
      if (!run(task)) return false;
    }
    return true;
  }

 private:
  struct Check {
    bool equal;
  };
  struct Annots {
    const A* left;
    const A* right;
  };
  template <class N>
  struct Pair {
    const N* left;
    const N* right;
  };
  using Task = std::variant<Check, Annots, Pair<Expr<A>>, Pair<Statement<A>>, Pair<Param<A>>, Pair<Static<A>>,
                            Pair<Constructor<A>>, Pair<Asm<A>>, Pair<FuncBody<A>>, Pair<Function<A>>,
                            Pair<Contract<A>>, Pair<Program<A>>>;

  // Runs one step; false ends the comparison.
  bool run(const Task& task) {
    if (const Check* check = std::get_if<Check>(&task)) return check->equal;
    if (const Annots* annots = std::get_if<Annots>(&task)) return static_cast<bool>(eq_(*annots->left, *annots->right));
    steps_.clear();
    std::visit(
        [&](const auto& pair) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(pair)>, Check> &&
                        !std::is_same_v<std::decay_t<decltype(pair)>, Annots>) {
            expand(*pair.left, *pair.right);
          }
        },
        task);
    tasks_.insert(tasks_.end(), steps_.rbegin(), steps_.rend());
    return true;
  }

  void check(bool equal) { steps_.push_back(Check{equal}); }
  void annots(const A& left, const A& right) { steps_.push_back(Annots{&left, &right}); }

  // Two children, either of which may be absent: equal when both are absent or both present and equal.
  template <class N>
  void child(const NodePtr<N>& left, const NodePtr<N>& right) {
    if (!left || !right) {
      if (left || right) check(false);
      return;
    }
    steps_.push_back(Pair<N>{left.get(), right.get()});
  }

  // Two lists, compared pair by pair from the front; a longer list is unequal after the shorter one's pairs.
  template <class N>
  void list(const std::vector<NodePtr<N>>& left, const std::vector<NodePtr<N>>& right) {
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) child(left[i], right[i]);
    check(left.size() == right.size());
  }

  // Steps of two nodes: of their fields (`fieldsOf`) in declaration order, or a failed check for two sum nodes of
  // different cases.
  template <class N>
  void expand(const N& left, const N& right) {
    if constexpr (SumNode<N>) {
      if (left.index() != right.index()) {
        check(false);
        return;
      }
      std::visit(
          [&](const auto& l) {
            using V = std::decay_t<decltype(l)>;
            fields(fieldsOf<A>(l), fieldsOf<A>(*right.template getIf<V>()));
          },
          left.variant());
    } else {
      fields(fieldsOf<A>(left), fieldsOf<A>(right));
    }
  }

  template <class Fields>
  void fields(const Fields& left, const Fields& right) {
    std::apply(
        [&](const auto&... l) {
          std::apply([&](const auto&... r) { (field(l, r), ...); }, right.fields);
        },
        left.fields);
  }

  // A plain value is checked with its `==` (types with `eqType`), children pair by pair, the annotation with `eq`.
  template <FieldRole R, class T>
  void field(const Field<R, T>& left, const Field<R, T>& right) {
    if constexpr (R == FieldRole::Value) {
      check(left.value == right.value);
    } else if constexpr (R == FieldRole::Child || R == FieldRole::OptionalChild) {
      child(left.value, right.value);
    } else if constexpr (R == FieldRole::Children || R == FieldRole::OptionalChildren) {
      list(left.value, right.value);
    } else {
      annots(left.value, right.value);
    }
  }

  const Eq& eq_;
  std::vector<Task> tasks_;
  std::vector<Task> steps_;
};

// The structural equality of two nodes of one type under the annotation equality `eq`.
template <class N, class Eq>
bool eqNode(const Eq& eq, const N& left, const N& right) {
  return NodeEquality<typename N::Annot, Eq>(eq).equal(left, right);
}

template <class A, class Eq>
bool eqExpr(const Eq& eq, const Expr<A>& left, const Expr<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqStatement(const Eq& eq, const Statement<A>& left, const Statement<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqParam(const Eq& eq, const Param<A>& left, const Param<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqStatic(const Eq& eq, const Static<A>& left, const Static<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqConstructor(const Eq& eq, const Constructor<A>& left, const Constructor<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqAsm(const Eq& eq, const Asm<A>& left, const Asm<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqFuncBody(const Eq& eq, const FuncBody<A>& left, const FuncBody<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqFunction(const Eq& eq, const Function<A>& left, const Function<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqContract(const Eq& eq, const Contract<A>& left, const Contract<A>& right) {
  return eqNode(eq, left, right);
}
template <class A, class Eq>
bool eqProgram(const Eq& eq, const Program<A>& left, const Program<A>& right) {
  return eqNode(eq, left, right);
}

// The structural equality of two nodes under their annotation type's own `==`; `!=` is its negation.
template <SyntaxNode N>
  requires std::equality_comparable<typename N::Annot>
bool operator==(const N& left, const N& right) {
  return eqNode(std::equal_to<typename N::Annot>{}, left, right);
}

}  // namespace tarnex
