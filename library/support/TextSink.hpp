#pragma once
// Where a long text goes piece by piece, in order, so that no one has to hold all of it.

#include <string_view>

namespace tarnex {

class TextSink {
 public:
  // Takes the next piece of the text; may throw to stop the producer.
  virtual void write(std::string_view piece) = 0;

 protected:
  ~TextSink() = default;
};

}  // namespace tarnex
