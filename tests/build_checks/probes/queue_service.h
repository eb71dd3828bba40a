// A second file under a name the tree already uses: one find -name must give one answer.
#pragma once
