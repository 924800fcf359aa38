#pragma once

#include "base/low.hpp"

#include <base/low.hpp>

#include "../base/low.hpp"
