#pragma once
// Error kinds of the cavity computation. The split-and-merge kinds guard the
// order of its phases; their text form is the message in single quotes.
#include <stdexcept>
#include <string>

namespace vitrel::cavity {

// A computation on grid coordinates that has no answer, e.g. a point whose
// representative inside the cell cannot be found.
class ArithmeticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SplitAndMergeError : public std::logic_error {
 public:
  explicit SplitAndMergeError(const std::string& message = "") : std::logic_error(message) {}
  std::string text() const { return "'" + std::string(what()) + "'"; }
};

class NotNeighboringError : public SplitAndMergeError {
 public:
  using SplitAndMergeError::SplitAndMergeError;
};
class InitialNodeAlreadySetError : public SplitAndMergeError {
 public:
  using SplitAndMergeError::SplitAndMergeError;
};
class SplitNotAllowedError : public SplitAndMergeError {
 public:
  using SplitAndMergeError::SplitAndMergeError;
};
class AddingNodesNotAllowedError : public SplitAndMergeError {
 public:
  using SplitAndMergeError::SplitAndMergeError;
};
class AddingNonPeriodicNeighborsNotAllowedError : public SplitAndMergeError {
 public:
  using SplitAndMergeError::SplitAndMergeError;
};
class MergingNonBorderNodesNotAllowedError : public SplitAndMergeError {
 public:
  using SplitAndMergeError::SplitAndMergeError;
};

}  // namespace vitrel::cavity
