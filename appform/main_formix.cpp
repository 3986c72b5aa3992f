// FORMIX, the application form door: a new user applies for access.
#include "appform/formdoor.h"

int main(int argc, char** argv) { return appform::formixmain(argc, argv); }
