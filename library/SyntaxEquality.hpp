/*
 * Decides whether two syntax trees match by turning a pair of nodes into small pending steps and
 * working through them one at a time. The free functions and the operator all end in eqNode, which
 * builds a comparator for that single call. Its loop pops a step, and the step either gives an
 * answer at once or, for a node pair, is replaced by the steps of that pair's fields. Steps hold
 * plain addresses into both trees, so neither tree may be changed or destroyed while a comparison
 * runs.
 */
#pragma once
// Structural equality of syntax-tree nodes, annotations included. The caller passes the annotation equality
// `eq(left, right)`; it is called only once every other field of the two nodes has matched, so the annotations of
// children are compared before their parent's, depth first in field order, and the first difference ends the
// comparison. The comparison runs on an explicit stack, so any nesting depth is safe. `==` and `!=` of two nodes
// compare their annotations with the annotation type's own `==`.

#include <algorithm>
#include <concepts>
#include <functional>
#include <variant>
#include <vector>

#include "Syntax.hpp"
#include "SyntaxFold.hpp"

namespace tarnex {

// Compares two trees in lockstep. Each node pair is expanded into the steps of its fields in declaration order
// (plain field checks, child pairs, the annotation pair last), which are then run in that order.
template <class A, class Eq>
class NodeEquality {
 public:
  // Only a reference to eq is kept, so the callable must outlive this object.
  explicit NodeEquality(const Eq& eq) : eq_(eq) {}

  // Whether `left` and `right` are structurally equal.
  template <class N>
  bool equal(const N& left, const N& right) {
    // A comparison that ended at a difference leaves its remaining steps behind, so they are
    // dropped before the object is used again.
    tasks_.clear();
    tasks_.push_back(Pair<N>{&left, &right});
    while (!tasks_.empty()) {
      // The step is copied out before the pop because run appends to tasks_, which may reallocate
      // the vector and would leave a reference into it dangling.
      Task task = tasks_.back();
      tasks_.pop_back();
      if (!run(task)) return false;
    }
    // An empty stack means that no step failed. There is no shortcut for identical addresses:
    // comparing a node with itself still walks the whole tree and calls eq on each annotation
    // pair.
    return true;
  }

 private:
  // The result of a plain field comparison, computed when its node is expanded but looked at only
  // when its turn comes. A mismatch in a late field therefore does not stop the steps of earlier
  // children from running first.
  struct Check {
    bool equal;
  };
  // Two annotations whose comparison is put off: eq is called when this step is popped, not when
  // it is queued.
  struct Annots {
    const A* left;
    const A* right;
  };
  template <class N>
  struct Pair {
    // Neither pointer is null: the root pair comes from references, and child queues a pair only
    // when both sides are present.
    const N* left;
    const N* right;
  };
  using Task = std::variant<Check, Annots, Pair<Expr<A>>, Pair<Statement<A>>, Pair<Param<A>>, Pair<Static<A>>,
                            Pair<Constructor<A>>, Pair<Asm<A>>, Pair<FuncBody<A>>, Pair<Function<A>>,
                            Pair<Contract<A>>, Pair<Program<A>>>;

  // Runs one step; false ends the comparison.
  bool run(const Task& task) {
    if (const Check* check = std::get_if<Check>(&task)) return check->equal;
    // The cast lets eq return a type that converts to bool only explicitly.
    if (const Annots* annots = std::get_if<Annots>(&task)) return static_cast<bool>(eq_(*annots->left, *annots->right));
    steps_.clear();
    std::visit(
        [&](const auto& pair) {
          // std::visit needs a body that compiles for each alternative. Check and Annots have been
          // answered above and have no nodes to expand, so their branch is left empty at compile
          // time.
          if constexpr (!std::is_same_v<std::decay_t<decltype(pair)>, Check> &&
                        !std::is_same_v<std::decay_t<decltype(pair)>, Annots>) {
            expand(*pair.left, *pair.right);
          }
        },
        task);
    // The steps go on in reverse because tasks_ is popped from the back. For a binary expression
    // steps_ holds operator, left, right, annotation; the stack then ends in annotation, right,
    // left, operator, so the operator is tested first and the left subtree is finished before the
    // right one starts.
    tasks_.insert(tasks_.end(), steps_.rbegin(), steps_.rend());
    return true;
  }

  void check(bool equal) { steps_.push_back(Check{equal}); }
  void annots(const A& left, const A& right) { steps_.push_back(Annots{&left, &right}); }

  // Two children, either of which may be absent: equal when both are absent or both present and equal.
  template <class N>
  void child(const NodePtr<N>& left, const NodePtr<N>& right) {
    // Two absent children queue nothing, which counts as equal; one absent child queues a failing
    // check, so a null pointer is never dereferenced.
    if (!left || !right) {
      if (left || right) check(false);
      return;
    }
    steps_.push_back(Pair<N>{left.get(), right.get()});
  }

  // Two lists, compared pair by pair from the front; a longer list is unequal after the shorter one's pairs.
  template <class N>
  void list(const std::vector<NodePtr<N>>& left, const std::vector<NodePtr<N>>& right) {
    // For lists of 2 and 3 items, pairs 0 and 1 are queued and then the check 2 == 3, which fails.
    // Indexing stops at the shorter length, and eq may already have seen annotations of the shared
    // items by then.
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) child(left[i], right[i]);
    check(left.size() == right.size());
  }

  // Steps of two nodes of different variants, or of one variant's fields.
  template <class N>
    requires requires(const N& n) { n.variant(); }
  void expand(const N& left, const N& right) {
    // This test must come before the visit below: it guarantees that right holds the same
    // alternative V as left, which the dereference of getIf relies on.
    if (left.index() != right.index()) {
      check(false);
      return;
    }
    std::visit(
        [&](const auto& l) {
          using V = std::decay_t<decltype(l)>;
          fields(l, *right.template getIf<V>());
        },
        left.variant());
  }

  // Nodes without variant() carry their fields directly, so there is no alternative to match
  // first.
  template <class N>
    requires(!requires(const N& n) { n.variant(); })
  void expand(const N& left, const N& right) {
    fields(left, right);
  }

  // ---- Expressions ----

  void fields(const typename Expr<A>::BoolConst& l, const typename Expr<A>::BoolConst& r) {
    check(l.boolVal == r.boolVal);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::IntConst& l, const typename Expr<A>::IntConst& r) {
    check(l.intVal == r.intVal);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::BytesConst& l, const typename Expr<A>::BytesConst& r) {
    check(l.bytesVal == r.bytesVal);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::Var& l, const typename Expr<A>::Var& r) {
    check(l.variableName == r.variableName);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::ArrayConst& l, const typename Expr<A>::ArrayConst& r) {
    list(l.arrayVal, r.arrayVal);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::ArrayIndex& l, const typename Expr<A>::ArrayIndex& r) {
    child(l.arrayRef, r.arrayRef);
    child(l.arrayIdx, r.arrayIdx);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::Slice& l, const typename Expr<A>::Slice& r) {
    child(l.sliceArray, r.sliceArray);
    // An absent bound matches only another absent bound: a slice without a start differs from one
    // whose start is the constant 0.
    child(l.sliceStart, r.sliceStart);
    child(l.sliceEnd, r.sliceEnd);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::UnaryExpr& l, const typename Expr<A>::UnaryExpr& r) {
    check(l.unaryOp == r.unaryOp);
    child(l.uExpr, r.uExpr);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::BinaryExpr& l, const typename Expr<A>::BinaryExpr& r) {
    // Operands are matched by position, so a + b and b + a differ when a and b do.
    check(l.binaryOp == r.binaryOp);
    child(l.lExpr, r.lExpr);
    child(l.rExpr, r.rExpr);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::TernaryExpr& l, const typename Expr<A>::TernaryExpr& r) {
    child(l.ternaryCond, r.ternaryCond);
    child(l.ternaryTrueBranch, r.ternaryTrueBranch);
    child(l.ternaryFalseBranch, r.ternaryFalseBranch);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::Call& l, const typename Expr<A>::Call& r) {
    check(l.callFunc == r.callFunc);
    list(l.callParams, r.callParams);
    annots(l.annot, r.annot);
  }
  void fields(const typename Expr<A>::Dispatch& l, const typename Expr<A>::Dispatch& r) {
    check(l.dispatchContract == r.dispatchContract);
    check(l.dispatchMethod == r.dispatchMethod);
    list(l.dispatchParams, r.dispatchParams);
    annots(l.annot, r.annot);
  }

  // ---- Statements ----

  void fields(const typename Statement<A>::Declare& l, const typename Statement<A>::Declare& r) {
    // A type is compared as a whole by eqType within one check, not expanded into steps of its
    // own.
    check(eqType(l.declareType, r.declareType));
    check(l.declareVar == r.declareVar);
    child(l.declareExpr, r.declareExpr);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::New& l, const typename Statement<A>::New& r) {
    check(eqType(l.contractTypeL, r.contractTypeL));
    check(l.newObj == r.newObj);
    check(eqType(l.contractTypeR, r.contractTypeR));
    list(l.newParams, r.newParams);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::Assign& l, const typename Statement<A>::Assign& r) {
    check(l.assignVar == r.assignVar);
    // Presence is compared first, so both indexes are dereferenced only when both exist. An absent
    // index against index 0 is unequal; 2 against 2 is equal.
    check(l.assignIndex.has_value() == r.assignIndex.has_value() &&
          (!l.assignIndex || *l.assignIndex == *r.assignIndex));
    child(l.assignExpr, r.assignExpr);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::Require& l, const typename Statement<A>::Require& r) {
    child(l.verifyExpr, r.verifyExpr);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::Exit& l, const typename Statement<A>::Exit& r) {
    child(l.statusExpr, r.statusExpr);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::If& l, const typename Statement<A>::If& r) {
    child(l.ifCond, r.ifCond);
    child(l.ifTrueBranch, r.ifTrueBranch);
    // A missing false branch differs from one that is an empty block.
    child(l.ifFalseBranch, r.ifFalseBranch);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::Block& l, const typename Statement<A>::Block& r) {
    // Entries go through child, so a null entry matches only a null entry at the same position.
    list(l.blockStmts, r.blockStmts);
    annots(l.annot, r.annot);
  }
  void fields(const typename Statement<A>::Loop& l, const typename Statement<A>::Loop& r) {
    child(l.loopCount, r.loopCount);
    child(l.loopBody, r.loopBody);
    annots(l.annot, r.annot);
  }
  // With no other field, two of these are equal exactly when eq accepts their annotations.
  void fields(const typename Statement<A>::CodeSeparator& l, const typename Statement<A>::CodeSeparator& r) {
    annots(l.annot, r.annot);
  }

  // ---- Declarations ----

  void fields(const Param<A>& l, const Param<A>& r) {
    check(eqType(l.paramType, r.paramType));
    check(l.paramName == r.paramName);
    annots(l.annot, r.annot);
  }
  void fields(const Static<A>& l, const Static<A>& r) {
    check(eqType(l.staticType, r.staticType));
    check(l.staticName == r.staticName);
    child(l.staticExpr, r.staticExpr);
    annots(l.annot, r.annot);
  }
  void fields(const Constructor<A>& l, const Constructor<A>& r) {
    list(l.ctorParams, r.ctorParams);
    list(l.ctorBody, r.ctorBody);
    annots(l.annot, r.annot);
  }
  void fields(const typename Asm<A>::Operator& l, const typename Asm<A>::Operator& r) {
    check(l.opName == r.opName);
    annots(l.annot, r.annot);
  }
  void fields(const typename Asm<A>::Operand& l, const typename Asm<A>::Operand& r) {
    check(l.bytes == r.bytes);
    annots(l.annot, r.annot);
  }
  void fields(const typename Asm<A>::CtorVar& l, const typename Asm<A>::CtorVar& r) {
    check(l.varName == r.varName);
    annots(l.annot, r.annot);
  }
  // Function bodies have no annotation of their own, so neither body form queues an annotation
  // step. Two asm bodies without items are equal without any call of eq.
  void fields(const typename FuncBody<A>::RegularBody& l, const typename FuncBody<A>::RegularBody& r) {
    list(l.bodyStmts, r.bodyStmts);
    child(l.bodyReturn, r.bodyReturn);
  }
  void fields(const typename FuncBody<A>::AsmBody& l, const typename FuncBody<A>::AsmBody& r) {
    list(l.asmItems, r.asmItems);
  }
  void fields(const Function<A>& l, const Function<A>& r) {
    check(l.funcName == r.funcName);
    list(l.funcParams, r.funcParams);
    check(eqType(l.funcReturnType, r.funcReturnType));
    child(l.funcBody, r.funcBody);
    // This check and the next run after the whole body has been compared, so functions that differ
    // only here cost a full walk of their parameters and bodies.
    check(l.funcVisibility == r.funcVisibility);
    check(l.funcStatic == r.funcStatic);
    annots(l.annot, r.annot);
  }
  void fields(const Contract<A>& l, const Contract<A>& r) {
    check(l.contractName == r.contractName);
    list(l.contractParams, r.contractParams);
    list(l.contractStatics, r.contractStatics);
    // A contract without a constructor differs from one whose constructor is present but empty.
    child(l.contractConstructor, r.contractConstructor);
    list(l.contractFunctions, r.contractFunctions);
    annots(l.annot, r.annot);
  }
  void fields(const Program<A>& l, const Program<A>& r) {
    // Imports hold no annotations and are compared in one check, ahead of all contracts.
    check(l.programImports == r.programImports);
    list(l.programContracts, r.programContracts);
    annots(l.annot, r.annot);
  }

  const Eq& eq_;
  // The pending steps, next one at the back.
  std::vector<Task> tasks_;
  // The steps of the node being expanded, in field order; run clears it before each expansion.
  std::vector<Task> steps_;
};

// The structural equality of two nodes of one type under the annotation equality `eq`.
template <class N, class Eq>
bool eqNode(const Eq& eq, const N& left, const N& right) {
  return NodeEquality<typename N::Annot, Eq>(eq).equal(left, right);
}

// The named forms from here on fix the node kind and deduce A from both arguments, so trees with
// different annotation types do not compile.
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
  // The temporary equal_to lives until the full return expression ends, which covers the reference
  // the comparator keeps. If the annotation's == is not reflexive, as with a floating-point NaN, a
  // tree can be unequal to itself.
  return eqNode(std::equal_to<typename N::Annot>{}, left, right);
}

}  // namespace tarnex
