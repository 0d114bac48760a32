// SPDX-License-Identifier: MIT
// reference_evaluator.h - answers a key straight from the compiler's resolved
// description, without the data image: the node graph as name resolution
// built it (before layout), walked by the evaluation rules written out a
// second time, independently of the engine.  Comparing its answers with the
// library's checks the compiler's layout and the engine against each other.
//
// Computed leaves are handed to the library's ComputeValue: what is checked
// is that the right computation is reached, not the computation itself.
#ifndef KVZ_TESTS_RELIABILITY_REFERENCE_EVALUATOR_H
#define KVZ_TESTS_RELIABILITY_REFERENCE_EVALUATOR_H

#include <cstdint>
#include <vector>

#include "ir.h"
#include "kvzmodel.h"

namespace kvz::reliability {

struct ReferenceAnswer {
    int32_t result = DB_ERROR;
    std::vector<uint8_t> bytes;  // the value, on DB_OK
};

class ReferenceEvaluator {
  public:
    explicit ReferenceEvaluator(const kvzc::Ir& ir) : ir_(ir) {}

    // The plain read of key (entry node from the RootIndex, first answering
    // leaf, read-out), as a caller with a buffer large enough sees it.
    ReferenceAnswer Read(uint32_t key, const AccessContext& context) const;

  private:
    int32_t Evaluate(int node, uint32_t key, const AccessContext& context, int depth,
                     const kvzc::IrNode** leaf) const;
    int32_t Group(const std::vector<int>& children, uint32_t key, const AccessContext& context,
                  int depth, const kvzc::IrNode** leaf) const;
    int32_t Switch(const kvzc::IrNode& node, uint32_t key, const AccessContext& context, int depth,
                   const kvzc::IrNode** leaf) const;
    int32_t Entry(uint32_t key, uint32_t key16, const AccessContext& context,
                  const kvzc::IrNode** leaf) const;
    int32_t PrinterNumber(const kvzc::IrNode& node, const AccessContext& context,
                          int32_t* value) const;

    const kvzc::Ir& ir_;
};

}  // namespace kvz::reliability

#endif  // KVZ_TESTS_RELIABILITY_REFERENCE_EVALUATOR_H
