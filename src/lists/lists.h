// Shopping lists and items: the records every module passes around
// (records.h), their JSON form on the wire and in local files (list_json.h)
// and the order of a list's items (item_order.h). Other modules include this
// header; the module's other headers (utf8.h, upper.h, json_scanner.h) are
// its own.
#pragma once

#include "lists/item_order.h"
#include "lists/list_json.h"
#include "lists/records.h"
