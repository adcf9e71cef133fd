#include "gui/sign_in_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cartly {

SignInPage::SignInPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("signInPage"));
  // Scrolled where the window is short (a small screen at a large scale), so
  // that the page never makes the window taller than the screen.
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  frame->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  // A column of a readable width in the middle of whatever room there is.
  auto* outer = new QHBoxLayout(content);
  auto* middle = new QWidget(content);
  middle->setMaximumWidth(520);
  auto* column = new QVBoxLayout(middle);
  outer->addStretch(1);
  outer->addWidget(middle, 10);
  outer->addStretch(1);

  auto* heading = new QLabel(tr("Sign in to your Mealie server"), this);
  heading->setObjectName(QStringLiteral("signInHeading"));
  QFont big = heading->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  heading->setFont(big);
  heading->setWordWrap(true);
  auto* intro = new QLabel(tr("Cartly keeps your shopping lists on this computer and in step "
                              "with the server, with or without the network."),
                           this);
  intro->setWordWrap(true);

  // From the top, not centred: a note appearing under the form moves
  // nothing above it.
  column->addSpacing(24);
  column->addWidget(heading);
  column->addWidget(intro);
  column->addSpacing(12);
  formSlot_ = new QVBoxLayout();
  formSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(formSlot_);
  column->addSpacing(12);
  useOffline = new QPushButton(tr("Use without a server"), this);
  useOffline->setObjectName(QStringLiteral("useOffline"));
  useOffline->setToolTip(
      tr("Keep lists on this computer only; sign in later from Cartly ▸ Server settings…"));
  auto* offlineRow = new QHBoxLayout();
  offlineRow->addWidget(useOffline);
  offlineRow->addStretch(1);
  column->addLayout(offlineRow);
  column->addStretch(1);
}

void SignInPage::holdForm(QWidget* form) {
  formSlot_->addWidget(form);
  form->show();
}

}  // namespace cartly
