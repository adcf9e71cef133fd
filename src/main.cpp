#include "dump.h"
#include "gui/gui.h"

int main(int argc, char** argv) { return cartly::Gui(argc, argv); }
