#include "config/AppGlobal.h"

#include "config/AppConstants.h"

AppGlobal::AppGlobal() : host(webServiceHost()) {}

// Created on first use and never freed.
AppGlobal &appglobal = *new AppGlobal;
