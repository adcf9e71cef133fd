// The byte form of a list record: what marl keeps of a list document is
// always the same shape, so its record's text is written straight from the
// List, exactly as marl's writer (encodeJson) would write the document, and a
// record in that form is read straight back into its list. A list never
// passes through a JSON tree on its way to the file, nor on its way back.
// For this database's own sources only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lists/lists.h"

namespace cartly {

// The text of the document marl stores for `list` (without "_id"); or why it
// can't be stored: a value that would read back as something else, or a
// record over marl's size limit. The error names the list.
//
// The document holds the list as its JSON form reads back (which fixes how
// items, null item sequences and odd texts are held), with every number a
// double; stored only when reading the document gives back that same JSON
// form.
Result<std::string> storableRecord(const List& list);

// Whether `record` is, byte for byte, the stored form of the document
// `text` (as storableRecord gives it) with an "_id" added.
bool recordHolds(std::string_view record, std::string_view text);

// The list a stored record holds, read straight from its text, when the
// record is exactly what this database writes for that list (every record it
// writes is). Then the text is what marl would give for the decoded
// document, so the list is the one readList (list_documents.h) gives. None
// for any other record, which is read as a document.
std::optional<List> readRecord(std::string_view record);

}  // namespace cartly
