// Stored list documents as documents: reading one as a list, finding the
// documents of a list key, comparing a collection's documents. For this
// database's own sources only.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"
#include "marl/db.h"

namespace cartly {

// The cause of a failure to read a stored document as a list: the document
// stays as it is, so reading it again won't help.
struct NotAListDocument : ErrorDetail {};

// The list a stored document holds; an error carrying NotAListDocument when
// it holds none.
Result<List> readList(const marl::Document& doc);

// Whether the stored documents are, in order, `fields` with ids added.
bool sameDocuments(const std::vector<marl::Document>& stored,
                   const std::vector<marl::Document>& fields);

// The documents of `collection` stored under `key` (see listKey): those whose
// name is the key or, for a key with an identity, the name it holds, and
// whose own key is `key`.
Result<std::vector<marl::Document>> findByKey(const marl::Db& db, const std::string& collection,
                                              const std::string& key);

}  // namespace cartly
