// Placeholder start-up until the editor application lands: proves the page runs in the window.
const root = document.getElementById("zentrove-app");
if (root) root.textContent = "Zentrove";
