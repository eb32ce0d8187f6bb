import{r as render}from"./shared-Q1w2E3r4.js";render(document.getElementById("root"),"主页面");
