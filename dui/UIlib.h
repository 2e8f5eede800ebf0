#pragma once
// Everything of the window toolkit in one include.

#include "dui/CContainerUI.h"
#include "dui/CControlUI.h"
#include "dui/CDialogBuilder.h"
#include "dui/CEditUI.h"
#include "dui/CLabelUI.h"
#include "dui/CListUI.h"
#include "dui/CPaintManagerUI.h"
#include "dui/CProgressUI.h"
#include "dui/QtDispatcher.h"
#include "dui/UIDefs.h"
#include "dui/UIRender.h"
#include "dui/WindowImplBase.h"
