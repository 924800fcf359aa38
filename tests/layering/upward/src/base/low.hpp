#pragma once
#include "store/high.hpp"
