window.__upperRan = true;
