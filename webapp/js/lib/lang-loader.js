// Receives the selected language file (languages/lang.jsonp), which is a
// call of this function; loaded as a classic script before the page's modules.
window.tolvastraLang = function (texts) { window.tolvastraTexts = texts; };
