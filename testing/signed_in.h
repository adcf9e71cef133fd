// The signed-in set-up of the tests that drive a session: the sign-in a
// session is handed (SessionDeps::signIn) when its client is the program's
// own, talking to a server on 127.0.0.1 (the fake Mealie or a real one), and
// the variations tests make of it.
#pragma once

#include <atomic>

#include "base/error.h"
#include "session/list_session.h"

namespace cartly::testing {

using SignIn = decltype(SessionDeps::signIn);

// Signs in with the program's client (net/sign_in.h) at the URL, as the user,
// with the password the session passes, and gives its error unchanged. Unlike
// the window's sign-in it sets no deadline and asks no version up front: the
// client's first list request asks which Mealie it talks to. Safe from any
// thread.
SignIn realSignIn();

// What a session against a server needs to sign in: realSignIn, and the
// client that answers "not connected to a server" while it is offline. The
// rest of SessionDeps keeps its defaults.
SessionDeps signedInDeps();

// Fails every sign-in with `why`, as a server that can't be reached or a
// refused password does.
SignIn failingSignIn(Error why);

// `inner`, each call counted in `count` before `inner` runs (from whichever
// thread signs in). `count` must outlive the returned function.
SignIn countedSignIn(std::atomic<int>& count, SignIn inner);

}  // namespace cartly::testing
