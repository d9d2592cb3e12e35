/*
 * Entry point: hands the command line to RunApplication and returns its code.
 */
#include "qt_window/application.h"

int main(int argc, char** argv) { return mm::RunApplication(argc, argv); }
