#include "session/list_session.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "base/quote.h"
#include "session/trim.h"
#include "sync/identity.h"

namespace cartly {

namespace {

// The list shown when the store holds no list of the chosen name.
List emptyList() {
  List list;
  list.id = 0;
  return list;
}

}  // namespace

// The store calls its listener on whichever thread synchronised. The bridge
// outlives the session and posts the call to the session's thread only while
// the session exists; the session detaches it first thing in its destructor,
// and the lock makes that wait for a hand-over in progress.
struct ListSession::ListenerBridge {
  std::mutex mu;
  ListSession* session = nullptr;

  void forward(const SyncReport& report) {
    std::lock_guard lock(mu);
    if (session == nullptr) return;
    session->executor_.post(
        session->whileAlive([s = session, report] { s->syncReported(report); }));
  }

  void forwardSave(const SaveReport& report) {
    std::lock_guard lock(mu);
    if (session == nullptr) return;
    session->executor_.post(session->whileAlive([s = session, report] { s->saveLanded(report); }));
  }

  void forwardGone(const List& lastCopy, const std::vector<Item>& unsent) {
    std::lock_guard lock(mu);
    if (session == nullptr) return;
    session->executor_.post(
        session->whileAlive([s = session, lastCopy, unsent] { s->goneList(lastCopy, unsent); }));
  }
};

ListSession::ListSession(std::shared_ptr<Db> db, SessionSettings& settings,
                         SessionExecutor& executor, ListSessionObserver& observer, SessionDeps deps)
    : db_(std::move(db)),
      settings_(settings),
      executor_(executor),
      observer_(observer),
      deps_(std::move(deps)),
      shown_(observer_, {.save = [this](const List& list) { saveShown(list); },
                         .catalog = [this]() -> const Catalog& { return catalog_.catalog(); },
                         .refreshCatalog = [this] { refreshCatalog(); },
                         .displayRules = [this] { return displayRules(); }}),
      status_(observer_),
      connector_(settings_, executor_, observer_, status_,
                 {.signIn = deps_.signIn,
                  .offlineClient = deps_.offlineClient,
                  .changed = [this] { updateStatus(); },
                  .setOnlineMark = [this](bool on) { setOnlineMark(on); },
                  .tellRows = [this] { tellRows(); },
                  .showLists = [this] { showPage(kListsTab); }}),
      setAside_(
          db_, executor_, observer_,
          {.showError = [this](UserError e) { status_.showUserError(std::move(e)); },
           .changed = [this] { updateStatus(); },
           .listsRead = [this](std::map<std::string, List> lists) { lists_ = std::move(lists); }}),
      catalog_(
          executor_, observer_,
          {.load = deps_.loadCatalog, .save = deps_.saveCatalog, .maxAge = deps_.catalogMaxAge}),
      poll_(executor_,
            {.startTimer = deps_.startTimer,
             .interval = deps_.pollInterval,
             .maxInterval =
                 std::chrono::duration_cast<std::chrono::milliseconds>(deps_.flushInterval),
             .hiddenGrace = deps_.hiddenPollGrace,
             .now = deps_.now},
            {.ready = [this] { return mayPoll(); },
             .client = [this] { return connector_.client().get(); },
             .failed = [this](const Error& e) { pollFailed(e); },
             .answered =
                 [this] {
                   if (status_.failureFromPoll()) status_.noteSuccess();
                 },
             .brought = [this](PollOutcome& outcome) { pollBrought(outcome); }}),
      probe_(executor_, {.startTimer = deps_.startTimer, .interval = deps_.probeInterval},
             {.wanted = [this] { return mayProbe(); },
              .client = [this] { return connector_.client(); },
              .back = [this] { store_->requestSync(); }}) {}

ListSession::~ListSession() {
  if (bridge_) {
    std::lock_guard lock(bridge_->mu);
    bridge_->session = nullptr;
  }
}

std::function<void()> ListSession::whileAlive(std::function<void()> fn) const {
  return [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
    // Runs on the session's thread, which is also the one that destroys it.
    if (alive.lock()) fn();
  };
}

// --- start-up -------------------------------------------------------------------

void ListSession::start() {
  auto online = settings_.online();
  if (!online) logf("error getting network status: {}", online.error().message());

  // The store starts with the offline client; signing in runs off this
  // thread and puts its client in place when it is done, so the window shows
  // the stored lists at once whatever the server or the secret store does.
  store_ = newStore(deps_.offlineClient(), db_,
                    {.flushInterval = deps_.flushInterval, .writeBehind = deps_.writeBehind});
  if (auto again = settings_.online()) {
    store_->setOnline(*again);
  } else {
    logf("{}", again.error().message());
  }

  auto startTab = settings_.selectedTab();
  const int start = startTab ? *startTab : kServerTab;
  restoreLastState(start > 0);
  observer_.pageRequested(start);

  // The mark shows what the store does, whatever a third read would say.
  if (auto mark = settings_.online(); !mark) {
    logf("online: error getting network status: {}", mark.error().message());
  }
  setOnlineMark(store_->isOnline());
  connector_.attach(store_);
  setAside_.attach(store_);
  poll_.attach(store_);
  setAside_.read();

  installListener();
  connector_.signInAtStart(online.value_or(false), start > 0);
}

void ListSession::passwordArrived() {
  connector_.passwordArrived();
}

void ListSession::setOnlineMark(bool on) {
  onlineMark_ = on;
  observer_.onlineMarkChanged(on);
}

std::string ListSession::serverVersion() const {
  const auto& client = connector_.client();
  return client ? client->serverVersion() : std::string();
}

void ListSession::restoreLastState(bool restoreSelection) {
  // The stored lists are shown whichever tab comes first.
  rebuildNames();
  tellRows();
  if (!restoreSelection) return;

  auto name = settings_.selectedList();
  if (!name) {
    logf("error getting selected list name: {}", name.error().message());
    return;
  }
  if (name->empty()) return;
  const List* found = findList(lists_, *name);
  if (!found) {
    logf("failure to find list {}", quoteText(std::string(listNameOfKey(*name))));
    return;
  }
  showList(*found);
}

void ListSession::installListener() {
  bridge_ = std::make_shared<ListenerBridge>();
  bridge_->session = this;
  store_->setReportListener(
      [bridge = bridge_](const SyncReport& report) { bridge->forward(report); });
  store_->setSaveListener(
      [bridge = bridge_](const SaveReport& report) { bridge->forwardSave(report); });
  store_->setGoneListener(
      [bridge = bridge_](const List& lastCopy, const std::vector<Item>& unsent) {
        bridge->forwardGone(lastCopy, unsent);
      });
}

const List* ListSession::findList(const std::map<std::string, List>& lists,
                                  const std::string& keyOrName) {
  if (auto found = lists.find(keyOrName); found != lists.end()) return &found->second;
  const List* first = nullptr;
  for (const auto& [key, list] : lists) {
    if (list.name == keyOrName && (!first || listShownBefore(list, *first))) first = &list;
  }
  return first;
}

void ListSession::rebuildNames() {
  setRows(readLists());
}

void ListSession::setRows(const std::map<std::string, List>& lists) {
  std::vector<const List*> shown;
  shown.reserve(lists.size());
  for (const auto& [key, list] : lists) shown.push_back(&list);
  std::ranges::sort(shown, [](const List* a, const List* b) { return listShownBefore(*a, *b); });
  rows_.clear();
  names_.clear();
  for (const List* list : shown) appendRow(*list);
}

void ListSession::appendRow(const List& list) {
  ListRow row = rowOf(list);
  for (ListRow& other : rows_) {
    if (other.name == row.name) row.sharedName = other.sharedName = true;
  }
  rows_.push_back(std::move(row));
  names_.push_back(list.name);
}

ListRow ListSession::rowOf(const List& list) {
  ListRow row{.key = listKey(list),
              .name = list.name,
              .itemCount = list.items.size(),
              .createdAt = list.details ? list.details->createdAt : std::string()};
  row.unsent = list.id < 0 || (list.details && list.details->uuid.empty());
  // A few are enough to recognise a list by; the rest are never looked at.
  constexpr size_t kFirstItems = 3;
  for (const Item& item : list.items) {
    if (item.checked) continue;
    ++row.openCount;
    if (row.firstItems.size() < kFirstItems) row.firstItems.push_back(item.text);
  }
  return row;
}

void ListSession::tellRows() {
  observer_.listsChanged(rows_);
}

void ListSession::showPage(Tab tab) {
  (void)settings_.setSelectedTab(tab);
  observer_.pageRequested(tab);
}

void ListSession::tabSelected(int index) {
  if (index < 0) return;
  (void)settings_.setSelectedTab(index);
}

// --- Lists and Items -------------------------------------------------------------

const std::map<std::string, List>& ListSession::readLists() {
  lists_ = store_->lists();
  return lists_;
}

void ListSession::keepShown() {
  if (canAddItem()) lists_.insert_or_assign(listKey(shown_.list()), shown_.list());
}

void ListSession::chooseList(const std::string& key) {
  keepShown();
  // Every list the rows show is in lists_: read at the start, then brought
  // by each synchronisation and poll, or added here. Only a key no row
  // showed (a list stored past this session) is looked for in the store.
  const List* found = findList(lists_, key);
  if (!found) found = findList(readLists(), key);
  (void)settings_.setSelectedList(found ? listKey(*found) : key);
  showList(found ? *found : emptyList());
  showPage(kItemsTab);
}

void ListSession::addList(const std::string& text) {
  std::string name = trimSpace(text);
  if (name.empty()) return;
  if (std::ranges::find(names_, name) != names_.end()) {
    // The user meant the list there is: a second one of the name would be
    // told apart only by its count and age.
    keepShown();
    // Of several lists of the name, the one shown stays.
    const std::string wanted = shownList().name == name ? listKey(shownList()) : name;
    const List* found = findList(lists_, wanted);
    if (!found) found = findList(readLists(), wanted);
    if (found) {
      (void)settings_.setSelectedList(listKey(*found));
      if (listKey(shownList()) != listKey(*found)) showList(*found);
    }
    observer_.notice({.kind = Notice::Kind::kListExists, .listName = name});
    showPage(kItemsTab);
    return;
  }
  List saved = newList(name);
  // A current server's list carries its marker from its first save on, so
  // its key is known now and the save can wait for the writer.
  if (holdsCurrentServerLists()) saved.details = ListDetails{.marker = newUuid()};
  const Status st = store_->saveLater(saved);
  if (!st) {
    status_.showUserError(localError(Failure::kSaveNewList, name, st.error()));
  } else if (deps_.writeBehind) {
    newListsSaving_.insert(name);
  }
  lists_.insert_or_assign(listKey(saved), saved);
  appendRow(saved);
  tellRows();
  if (st) {
    // The next thing typed is the new list's first item.
    (void)settings_.setSelectedList(listKey(saved));
    showList(std::move(saved));
    showPage(kItemsTab);
  }
  updateStatus();
}

void ListSession::showList(List list) {
  shown_.show(std::move(list));
  observer_.shownListChanged(shown_.list());
}

void ListSession::saveShown(const List& list) {
  if (auto st = store_->saveLater(list); !st) {
    status_.showUserError(localError(Failure::kSaveChange, list.name, st.error()));
  }
  observer_.shownListChanged(list);
  updateStatus();
}

void ListSession::answerPurge(bool confirmed) {
  auto tab = settings_.selectedTab();
  shown_.answerPurge(confirmed, tab && *tab == kItemsTab);
}

bool ListSession::holdsCurrentServerLists() const {
  if (shownList().details) return true;
  return std::ranges::any_of(lists_, [](const auto& kv) { return kv.second.details.has_value(); });
}

void ListSession::refreshCatalog() {
  catalog_.refresh(connector_.client(), store_->isOnline());
}

void ListSession::saveLanded(const SaveReport& report) {
  // The first save of a list added here is that list's save, not a change's.
  const bool newList = newListsSaving_.erase(report.listName) > 0;
  if (!report.status) {
    status_.showUserError(localError(newList ? Failure::kSaveNewList : Failure::kSaveChange,
                                     report.listName, report.status.error()));
  }
  updateStatus();
}

}  // namespace cartly
