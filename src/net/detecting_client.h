// DetectingClient: asks the server which Mealie it is before the first list
// request, then speaks that server's protocol.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/thread_annotations.h"
#include "lists/lists.h"
#include "net/mealie05_client.h"
#include "net/mealie_client.h"
#include "net/mealie_paths.h"
#include "sync/client.h"

namespace cartly {

// The NotMealie error for a 200 answer of GET /api/app/about that is not
// JSON (a proxy's or another site's page).
Error aboutPageError(const HttpResponse& about);

// A Client that sends GET /api/app/about (without authorisation) once, before
// its first list request, and then hands every call to the original REST
// client or to a MealieClient sharing its token. A server that answers 404 or
// anything other than a Mealie about object speaks the original protocol,
// which goes on exactly as if no question had been asked. When the question
// gets no answer (the server can't be reached, or answers 5xx), this call
// goes to the original client and the question is asked again next time.
// An answer 200 that is not a JSON object (a proxy's page) fails the call
// without any other request, and the question is asked again next time:
// such a server is not taken for 0.5.
// Thread-safe.
class DetectingClient : public Client {
 public:
  // Shares `original`'s token layer, which keeps a current server's token as
  // such a server offers (AuthorizingClient::keepAsCurrentMealie);
  // `username` and `password` sign in again when a current server answers
  // 401 or its token runs out.
  DetectingClient(std::shared_ptr<Mealie05Client> original, std::string username,
                  std::string password);

  Result<List> addList(const std::string& name) override;
  Result<List> addMarkedList(const std::string& name, const std::string& marker) override;
  Result<std::vector<List>> lists() override;
  Result<std::vector<List>> readLists(std::vector<SkippedList>& skipped) override;
  Result<List> load(int64_t id) override;
  Status save(const List& list) override;
  // None until a call has learnt which server this is.
  Result<std::optional<std::vector<List>>> changedLists() override;
  // The chosen client's; an error without any request before a list request
  // has told which server this is (a 0.5 server is never asked).
  Result<Catalog> catalog() override;
  std::string serverVersion() const override;

  // Asks the question now, unless it has been answered, ending by `deadline`
  // when set. Fails when the server gives no answer at all (a failed
  // exchange: it can't be reached or took too long) or one that is not
  // Mealie's; a 5xx answer leaves it to the first list request.
  Status askVersion(std::optional<std::chrono::steady_clock::time_point> deadline);
  // Takes `about`, what GET /api/app/about answered before the sign-in, as
  // the question's answer, so that it is not asked again; a 5xx answer is no
  // answer. Fails as askVersion does for an answer that is not Mealie's.
  Status takeAbout(const HttpResponse& about);
  // One GET /api/app/about, without authorisation and within
  // kReachableTimeout: any answer but a 5xx (a proxy whose server is down)
  // says the server is there.
  Status reachable() override;

  static constexpr std::chrono::milliseconds kReachableTimeout{3000};

 private:
  // The client to use. A failed exchange is kept in `noAnswer` when given,
  // and the original client is returned.
  Result<std::shared_ptr<Client>> resolve(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
      std::optional<Error>* noAnswer = nullptr) EXCLUDES(mu_);

  // The client `answer` to the question names; a 5xx answer names none yet
  // (the original client is given and the question asked again).
  Result<std::shared_ptr<Client>> choose(const HttpResponse& answer, const std::string& root)
      REQUIRES(mu_);
  std::string root() const;

  const std::shared_ptr<Mealie05Client> original_;
  const std::string username_;
  const std::string password_;
  // Held while asking, so the question goes out once. versionMu_ is apart
  // from it, so that serverVersion() doesn't wait for the question.
  Mutex mu_ ACQUIRED_BEFORE(versionMu_);
  std::shared_ptr<Client> chosen_ GUARDED_BY(mu_);  // null until known
  mutable Mutex versionMu_;
  std::string version_ GUARDED_BY(versionMu_);
};

}  // namespace cartly
