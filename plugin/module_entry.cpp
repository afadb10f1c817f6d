// plugin/module_entry.cpp: the module is tdv_core linked whole; this unit only anchors the target.
