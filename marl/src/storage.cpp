#include "marl/storage.h"

namespace marl {

const Error ErrCollectionExist("collection already exist");
const Error ErrCollectionNotExist("no such collection");

}  // namespace marl
