// The list server contract: what the store asks of a server, and the error
// details that say why a call failed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "lists/lists.h"

namespace cartly {

// What a current Mealie server keeps beside its lists and that an item's
// structure names by id (ItemDetails): its units, foods and store-section
// labels, with what an item's display needs of each.
struct CatalogUnit {
  std::string id{};
  std::string name{};
  std::string pluralName{};
  std::string abbreviation{};
  std::string pluralAbbreviation{};
  // The display writes the abbreviation in place of the name.
  bool useAbbreviation = false;
  // Amounts of this unit show as fractions ("1 ³/₄"), otherwise as decimals.
  bool fraction = true;

  bool operator==(const CatalogUnit&) const = default;
};

struct CatalogFood {
  std::string id{};
  std::string name{};
  std::string pluralName{};
  std::string labelId{};  // the food's own store section; empty for none

  bool operator==(const CatalogFood&) const = default;
};

struct CatalogLabel {
  std::string id{};
  std::string name{};

  bool operator==(const CatalogLabel&) const = default;
};

struct Catalog {
  std::vector<CatalogUnit> units{};
  std::vector<CatalogFood> foods{};
  std::vector<CatalogLabel> labels{};

  bool operator==(const Catalog&) const = default;
};

// A list the server holds that a client could not take (a value it can't
// hold, a name or id of the wrong kind): left out of a read so that the
// others still synchronise. What is known of it identifies the local copy
// to keep in its place.
struct SkippedList {
  int64_t id = -1;       // the server's ID, -1 when not known
  std::string uuid{};    // a current server's list identity, when known
  std::string name{};    // as far as it could be read
  std::string reason{};  // why it was skipped, for the log
};

// A list server. Safe to call from several threads at once.
class Client {
 public:
  virtual ~Client() = default;
  // Creates an empty list named `name`; gives the server's copy with its ID.
  virtual Result<List> addList(const std::string& name) = 0;
  // The same for a list that carries `marker` (ListDetails::marker): a
  // server that can keep the marker with the list gets it, and a list it
  // already holds with that marker (made by an earlier call whose answer was
  // lost) is given instead of a new one. Other servers: addList.
  virtual Result<List> addMarkedList(const std::string& name, const std::string& marker) {
    (void)marker;
    return addList(name);
  }
  // Every list the server holds, complete: a read that could not be
  // finished (a page walk cut short, an answer that isn't what the protocol
  // says) is an error, never a shorter set.
  virtual Result<std::vector<List>> lists() = 0;
  // lists(), except that a list the client can't take is left out and named
  // in `skipped` instead of failing the whole read. Clients that can't tell
  // one list's fault from the read's give lists().
  virtual Result<std::vector<List>> readLists(std::vector<SkippedList>& skipped) {
    (void)skipped;
    return lists();
  }
  // The server's copy of list `id`; a list with an empty name means the
  // server holds no list under that ID (no error).
  virtual Result<List> load(int64_t id) = 0;
  // Replaces the server's copy of the list bearing `list.id`.
  virtual Status save(const List& list) = 0;
  // The lists that moved on the server since this client last read them
  // (by readLists, load, or an earlier call of this), each read in full, and
  // the lists it has not read before; an empty set when nothing moved. A
  // list removed from the server is not noticed here: the next readLists
  // shows it gone. None, without a request, when the server can't tell
  // cheaply which lists moved (a 0.5 server, a current one whose list stamps
  // don't follow their items), or before the server is known.
  virtual Result<std::optional<std::vector<List>>> changedLists() {
    return std::optional<std::vector<List>>();
  }
  // The server's version as it names it (e.g. "v2.8.0"), once known; empty
  // before and when the server doesn't say.
  virtual std::string serverVersion() const { return {}; }
  // The server's units, foods and labels, read now; never part of a
  // synchronisation. A server that keeps none (Mealie 0.5) answers an error
  // without sending anything.
  virtual Result<Catalog> catalog() { return fail(noCatalogError()); }

  // Whether the server answers now, asked as cheaply as the client can: no
  // sign-in, no list read where the protocol allows. An error says why not,
  // with the same typed details as a list request's. Clients that have no
  // cheaper question read every list.
  virtual Status reachable() {
    CARTLY_RETURN_IF_ERROR(lists());
    return {};
  }

 protected:
  static Error noCatalogError() { return Error("the server keeps no units, foods or labels"); }
};

// Why a call failed, as typed details that the client attaches where the
// failure happens and that survive any wrapping (detailOf walks the cause
// chain). Code that decides by cause checks these, never the message text.

// The detail of an error caused by a server answer with an HTTP status other
// than success. Lets callers tell a refusal (405, 422) or a missing list (404)
// from a transient failure anywhere in a wrapped chain.
struct HttpStatus : ErrorDetail {
  int status = 0;
};

// What went wrong in an exchange that brought no usable answer.
enum class TransportKind {
  kUnreachable,        // the address could not be resolved, or no route led there
  kConnectionRefused,  // the address answered that nothing listens there
  kConnectionLost,     // the connection broke, or closed before any answer
  kTimeout,            // the exchange or its deadline ran out
  kTls,                // the TLS handshake or the certificate check failed
  kTooLarge,           // the answer's body passed the size limit
  kOther,              // anything else (a cut-off body, a malformed answer, no memory)
};

// The detail of a failed exchange: no response, or a response whose body
// could not be read.
struct TransportFailure : ErrorDetail {
  TransportKind kind = TransportKind::kOther;
  // A time-out, an interrupted system call or a momentary lack of file
  // descriptors: the same request may succeed if sent again at once.
  bool temporary = false;
  // The status of a response whose headers arrived before the failure, or 0.
  int status = 0;
};

// The detail of a sign-in the server turned down: the token endpoint
// answered 4xx (a wrong password gives 400 on some servers, 401 on others).
// Deliberately no HttpStatus: a renewal refused in the middle of a list
// request must not read as the list answer's refusal (405, 422) or absence
// (404), which would make the store drop the change it was sending.
struct SignInRefused : ErrorDetail {
  // The token endpoint's status; 0 for a sign-in that gave no client
  // without saying why.
  int status = 0;
};

// The detail of an error that is the fault of one list the server holds (a
// value of the wrong type in it or one of its items), not of the read: a
// read of every list goes on without that list (Client::readLists), and a
// change queued for it is set aside until the server's copy can be read.
// The error's message is the reason.
struct UnreadableList : ErrorDetail {};

// The detail of a call made while no server is chosen (the offline client's
// answer).
struct NotConnected : ErrorDetail {};

// The detail of a sign-in stopped because something answers at the address
// but it is no Mealie: GET /api/app/about answered a page or JSON without a
// version, or the token endpoint is not there (404, 405). No password was
// refused: none was sent, or the path it went to doesn't exist.
struct NotMealie : ErrorDetail {};

inline Error notMealieError(std::string message) {
  return Error(std::move(message), std::make_shared<NotMealie>());
}

// An error carrying `status` as its HttpStatus detail.
inline Error httpStatusError(std::string message, int status) {
  auto detail = std::make_shared<HttpStatus>();
  detail->status = status;
  return Error(std::move(message), std::move(detail));
}

// An error carrying a SignInRefused detail with `status`.
inline Error signInRefusedError(std::string message, int status = 0) {
  auto detail = std::make_shared<SignInRefused>();
  detail->status = status;
  return Error(std::move(message), std::move(detail));
}

// What an HTTP status says of the request it answered. This is the one place
// a status is given a meaning; the store, the clients and the window's words
// decide by these, never by the number.
enum class StatusMeaning {
  kSuccess,       // 2xx
  kNotFound,      // 404: what the request named is not there, or the path is wrong
  kNeverTaken,    // 405, 422: the server will never take the request as it was sent
  kUnauthorized,  // 401, 403: the credentials are missing, wrong or lapsed
  kTimedOut,      // 408, 504: the server or a proxy gave up waiting
  kRefused,       // any other 4xx
  kFailed,        // anything else: a server fault, or a status no client expects
};

inline StatusMeaning meaningOfStatus(int status) {
  if (status >= 200 && status < 300) return StatusMeaning::kSuccess;
  switch (status) {
    case 404:
      return StatusMeaning::kNotFound;
    case 405:
    case 422:
      return StatusMeaning::kNeverTaken;
    case 401:
    case 403:
      return StatusMeaning::kUnauthorized;
    case 408:
    case 504:
      return StatusMeaning::kTimedOut;
    default:
      return status >= 400 && status < 500 ? StatusMeaning::kRefused : StatusMeaning::kFailed;
  }
}

// A 4xx: the server answered and turned this request down as sent.
inline bool isClientError(int status) {
  return status >= 400 && status < 500;
}

// A 5xx (or a status past them): the server failed, whatever was asked.
inline bool isServerError(int status) {
  return status >= 500;
}

// The HTTP status carried anywhere in `err`'s chain, if any.
inline std::optional<int> httpStatusOf(const Error& err) {
  if (const auto* s = detailOf<HttpStatus>(err)) return s->status;
  return std::nullopt;
}

}  // namespace cartly
