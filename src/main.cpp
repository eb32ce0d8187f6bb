#include "lib/app.h"

int main() { return corvane::run(); }
