// SPDX-License-Identifier: MIT
// diff.h - the answers of two models compared (kvzq diff).
//
// Every key of every data base that either model holds is asked in every
// context that either model's selectors tell apart on the way to its
// answer: for each numeric setting, one value of each class between the
// breakpoints that the decision tables are built from (the image
// compiler's own collection, kvzc::CollectKeyDecisions, over both models
// together); for each string switch each label and one text that no label
// is; for each printer-data switch each class of the number and no number
// at all; for the locale switch each class of the country code.  The Drv
// aggregate queries are asked over what the walks they run read (the list
// key, the per-item keys -- without the setting the query sets to each item
// --, the membership list and the mark; each component of a component set;
// each selector row of the print-mode table and a combination that no row
// names).  Where the answers differ, the contexts are described by the
// settings' names and value names and the answers decoded as `kvzq DB KEY`
// decodes them.
#ifndef KVZQ_DIFF_H
#define KVZQ_DIFF_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvzq.h"
#include "model.h"

namespace kvzq {

// The comparison as one document: old, new (their names), keys (how many
// were compared), contexts (how many were asked of both), differing (how
// many keys answer differently somewhere), and differences, one entry per
// differing key with each distinct pair of answers once, the contexts where
// it is seen and both answers.
Json DiffDocument(const Model& oldModel, const Model& newModel);

// One model's answers key by key over the same contexts, for kvzq report:
// the keys in the order of their data bases, and for a key each distinct
// answer once with where it is given (in the settings' names), the answer
// decoded as `kvzq DB KEY` prints it (text, and brief: one line).  At most
// limit contexts are asked for one key (truncated says that more are told
// apart).  The host platform's printers, clock and locale are the survey's
// while it lives.
class AnswerSurvey {
  public:
    explicit AnswerSurvey(const Model& model);
    ~AnswerSurvey();
    AnswerSurvey(const AnswerSurvey&) = delete;
    AnswerSurvey& operator=(const AnswerSurvey&) = delete;

    std::vector<uint32_t> Keys() const;
    Json Answers(uint32_t key, uint64_t limit) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The document as text: per differing key, each pair of answers with where
// it is seen, then one summary line.
std::string DiffText(const Json& doc);

}  // namespace kvzq

#endif  // KVZQ_DIFF_H
