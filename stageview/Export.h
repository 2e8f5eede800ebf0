#pragma once
// Symbols of the StageView library that the client may bind to; everything else stays hidden.

#define STAGEVIEW_API __attribute__((visibility("default")))
#define STAGEVIEW_LOCAL __attribute__((visibility("hidden")))
