#pragma once
// Resource identifiers shared by corvane.rc and the code that loads them.
#define CORVANE_ICON_GROUP 1
