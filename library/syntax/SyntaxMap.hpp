#pragma once
// Mapping and replacing the annotations of a syntax tree: the same tree shape and every field but the annotations,
// over a new annotation type. Both are the traversal of SyntaxTraverse.hpp with the effect that only carries a
// value, so the callback is called once per annotation, in visiting order, and any nesting depth is safe.

#include <type_traits>
#include <utility>

#include "syntax/Syntax.hpp"
#include "syntax/SyntaxFold.hpp"
#include "syntax/SyntaxTraverse.hpp"

namespace tarnex {

// The effect kind whose effects are their plain results.
struct PlainValue {
  template <class E>
  using ValueOf = std::remove_cvref_t<E>;

  template <class T>
  static T wrap(T value) {
    return value;
  }
  template <class G, class T>
  static auto mapResult(const G& g, T value) {
    return g(std::move(value));
  }
  template <class G, class T, class U>
  static auto lift2(const G& g, T first, U second) {
    return g(std::move(first), std::move(second));
  }
  template <class Fn, class T>
  static auto apply(Fn fn, T value) {
    return std::move(fn)(std::move(value));
  }
};

// `node` with `f(a)` in place of each of its annotations a.
template <SyntaxNode N, class F>
auto mapAnnot(const F& f, const N& node) {
  return traverseAnnot<PlainValue>(f, node);
}

// The callback of `replaceAnnot`: `value` for any annotation.
template <class B>
struct ReplacedBy {
  const B* value;
  template <class A>
  B operator()(const A&) const {
    return *value;
  }
};

// `node` with `value` in place of every annotation; the old annotations are not read.
template <SyntaxNode N, class B>
Reannotated<N, B> replaceAnnot(const B& value, const N& node) {
  return mapAnnot(ReplacedBy<B>{&value}, node);
}

}  // namespace tarnex
